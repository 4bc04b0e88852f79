/*
 * Checks when the backend reads the Cursor account again and what it publishes from a reading: the
 * issue, the capabilities and the chats. A test first arranges the registry, managed runs and
 * sessions on the harness, then starts the backend, refreshes it and looks at snapshot() or
 * discover(). Most tests use the harness's own account reader, which counts its calls in
 * accountReads, and a clock they advance by hand. Two tests run the fake agent tool of CursorHome
 * instead, with the blocking reads on an executor separate from the backend's.
 */
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"
#include "tests/storage/cursor/CursorHome.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

namespace corvane::testing::cursorBackendRefreshTests {

using Phase = CodexWorkState::Phase;

// Keeps the order of the chats, so a comparison also checks the sorting. A chat without a name
// appears under its key.
std::vector<std::string> names(const std::vector<CodexThreadState>& chats) {
    std::vector<std::string> result;
    for (const CodexThreadState& chat : chats)
        result.push_back(chat.name.value_or(chat.id.key()));
    return result;
}

// The stream of a managed run that confirmed its chat, executed and finished with the answer.
std::vector<std::string> finishedStream(std::string_view chat, const std::string& answer) {
    // The answer is encoded as JSON because it may contain line breaks: "\n\nX" has to become
    // escapes within one line, or it would split the stream's last line. The chat id is inserted
    // as it is and must need no escaping.
    return {R"({"type":"system","session_id":")" + std::string(chat) + R"("})",
            R"({"type":"assistant","request_id":"req-1","message":{"content":"Working"}})",
            R"({"type":"result","subtype":"success","request_id":"req-1","result":)" +
                nlohmann::json(answer).dump() + "}"};
}

// The harness's account signed in to the fake agent tool of `cursor`, whose installation the
// backend is to use, and bound.
void useSignedInTool(CursorBackendHarness& harness, const CursorHome& cursor) {
    // Signs in with the harness's email, so the account the tool reports can match the one that is
    // bound below.
    cursor.signIn(std::string(CursorBackendHarness::email), 7, "7");
    // Has to be replaced before a backend is built, because the constructor takes the
    // installation.
    harness.installation = cursor.installation();
    harness.authorize();
}

// The limit includes its end: a reading 30 s old is reused, one 30.5 s old is not.
TEST(CursorBackendRefresh, TheAccountIsReusedForThirtySecondsUnlessForced) {
    CursorBackendHarness harness;
    harness.authorize();
    CursorExecutionBackend& backend = harness.start();

    harness.run(backend.refresh(false));
    EXPECT_EQ(harness.accountReads, 1);
    harness.clock->advance(30);
    harness.run(backend.refresh(false));
    EXPECT_EQ(harness.accountReads, 1) << "30 s old";
    // The refresh at 30 s read nothing and did not renew the reading, so its age goes on to 30.5
    // s.
    harness.clock->advance(0.5);
    harness.run(backend.refresh(false));
    EXPECT_EQ(harness.accountReads, 2) << "30.5 s old";
    // One second after the last read an unforced refresh would reuse the reading, so the third
    // read is due to the force.
    harness.clock->advance(1);
    harness.run(backend.refresh(true));
    EXPECT_EQ(harness.accountReads, 3) << "forced at 1 s";
}

// The failure text takes the place of the issue and of the capabilities. Chats from the earlier
// reading stay in the snapshot but are no longer known, and discovery returns none.
TEST(CursorBackendRefresh, AFailedAccountReadIsPublishedAndNoChatStaysKnown) {
    CursorBackendHarness harness;
    harness.authorize();
    harness.sessions = {harness.readChat(CursorBackendHarness::conversation, "Fix the build")};
    CursorExecutionBackend& backend = harness.start();
    harness.run(backend.refresh(false));
    // Makes sure that the chat was known before, so that its later state is a change.
    ASSERT_TRUE(harness.run(backend.snapshot()).chats.at(0).known);

    harness.accountFailure = "Cursor CLI could not verify the selected account";
    // Forced, because the reading just made would otherwise be reused and the failure never met.
    harness.run(backend.refresh(true));
    const CursorSnapshot snapshot = harness.run(backend.snapshot());
    const std::string text = *harness.accountFailure;
    EXPECT_EQ(snapshot.issue, text);
    EXPECT_EQ(snapshot.usage, (AgentCapability{false, text}));
    EXPECT_EQ(snapshot.desktopApprovals, (AgentCapability{false, text}));
    ASSERT_EQ(snapshot.chats.size(), 1U);
    EXPECT_FALSE(snapshot.chats[0].known);
    EXPECT_TRUE(harness.run(backend.discover({})).empty()) << "no account reading to vouch for chats";

    harness.accountFailure.reset();
    // Not forced, and the clock has not moved: a failed read is not kept for 30 s as a good one
    // is.
    harness.run(backend.refresh(false));
    EXPECT_EQ(harness.accountReads, 3) << "the next refresh reads again";
}

// Differs from a failed read in that the reader is not called at all, so the count stays at 1
// while the published state is the same.
TEST(CursorBackendRefresh, AnAccountThatCannotBeReadIsPublishedWithoutARead) {
    CursorBackendHarness harness;
    harness.authorize();
    harness.sessions = {harness.readChat(CursorBackendHarness::conversation, "Fix the build")};
    // The agent tool says why it cannot be read whenever `unavailable` holds a reason.
    class AbsentTool final : public CursorBackendHarness::CLITool {
    public:
        // Keeps a reference to the test's variable, not a copy, so the tool can go away and come
        // back while the backend holds it.
        AbsentTool(CursorBackendHarness& harness, const std::optional<std::string>& unavailable)
            : CLITool(harness)
            , unavailable_(unavailable) {}
        std::optional<std::string> unavailability() const override { return unavailable_; }

    private:
        const std::optional<std::string>& unavailable_;
    };
    std::optional<std::string> unavailable;
    CursorExecutionBackend& backend =
        harness.start({.cli = std::make_shared<AbsentTool>(harness, unavailable)});
    // A first good reading, so that there is a known chat to lose.
    harness.run(backend.refresh(false));
    ASSERT_EQ(harness.accountReads, 1);
    ASSERT_TRUE(harness.run(backend.snapshot()).chats.at(0).known);

    // The agent tool goes away: a read bound to fail is not tried, and its reason is published as
    // a failed read's would be.
    unavailable = "Cursor CLI is not installed";
    harness.run(backend.refresh(true));
    // The reading is now 60 s old, twice the age up to which a refresh reuses it. Age therefore
    // does not explain why no read follows.
    harness.clock->advance(60);
    harness.run(backend.ensureFreshAccount());
    const CursorSnapshot snapshot = harness.run(backend.snapshot());
    // Neither the forced refresh nor ensureFreshAccount() reached the reader.
    EXPECT_EQ(harness.accountReads, 1);
    EXPECT_EQ(snapshot.issue, unavailable);
    EXPECT_EQ(snapshot.usage, (AgentCapability{false, *unavailable}));
    ASSERT_EQ(snapshot.chats.size(), 1U);
    EXPECT_FALSE(snapshot.chats[0].known);

    // Once it is back, the next refresh reads the account again.
    unavailable.reset();
    // An unforced refresh is enough to read again once the tool has no reason to give.
    harness.run(backend.refresh(false));
    EXPECT_EQ(harness.accountReads, 2);
    EXPECT_TRUE(harness.run(backend.snapshot()).chats.at(0).known);
}

// The installation's own readers run on the blocking executor, not on the one the backend's strand
// runs on: while the agent tool's account query waits there, the strand answers a hook.
TEST(CursorBackendRefresh, AHookIsAnsweredWhileTheDefaultAccountReadIsInProgress) {
    CursorBackendHarness harness;
    const CursorHome cursor; // the fake agent tool
    useSignedInTool(harness, cursor);
    // Nothing queued here runs until the test calls run() on it, so the account read can be held
    // up for as long as needed.
    asio::io_context blocking;
    // Built directly so that the blocking executor can differ from the strand's. The connections
    // are left empty, which leaves the backend with the installation's own readers.
    harness.backend = std::make_unique<CursorExecutionBackend>(
        harness.io.get_executor(), blocking.get_executor(), harness.installation, harness.root,
        CursorBackendConnections{}, harness.facilities());

    const auto refresh = spawn(harness.io, harness.backend->refresh(true));
    // Runs the strand's work as far as it can go without the blocking executor.
    drain(harness.io);
    ASSERT_FALSE(refresh->done) << "the account read waits on the blocking executor";
    // The fake tool logs its calls, so an empty log shows that it has not been started yet.
    EXPECT_TRUE(cursor.agentLog().empty());
    // Answered (run() fails the test when the answer does not come without the blocking executor).
    harness.record(harness.hook("sessionStart"));

    // The blocking executor runs the reads, and the refresh ends with the agent tool's account.
    for (int step = 0; step < 10 && !refresh->done; ++step) {
        // An io_context that ran out of work counts as stopped, and run() would return at once
        // without this.
        blocking.restart();
        blocking.run();
        drain(harness.io);
    }
    ASSERT_TRUE(refresh->done);
    // The whole refresh asked the tool once.
    EXPECT_EQ(cursor.agentLog().size(), 1U);
    EXPECT_FALSE(harness.run(harness.backend->snapshot()).issue.has_value());
}

// The backend goes while the agent tool's account query waits for a tool that stays silent: the
// tool is stopped and reaped, and the refresh ends into the backend's state, which it still holds.
TEST(CursorBackendRefresh, DestroyingTheBackendInTheMiddleOfTheAccountReadStopsTheToolAndEndsTheRefresh) {
    CursorBackendHarness harness;
    const CursorHome cursor; // the fake agent tool
    useSignedInTool(harness, cursor);
    // Set before the refresh starts the tool, which inherits the environment. The variable is put
    // back at the end of the test.
    const ScopedEnvironment silent("FAKE_AGENT_SLEEP", "3600");
    // As in the application, the backend's strand and its blocking reads run on pools of their own.
    asio::thread_pool pool(1);
    // One thread each: the silent tool holds up this one, and the strand's thread stays free.
    asio::thread_pool blocking(1);
    harness.backend = std::make_shared<CursorExecutionBackend>(
        pool.get_executor(), blocking.get_executor(), harness.installation, harness.root,
        CursorBackendConnections{}, harness.facilities());

    // Starts the refresh on the pool and returns at once. The future tells later whether it ended
    // and how.
    std::future<void> refresh = launch(pool.get_executor(), harness.backend->refresh(true));
    // Waits for the tool's own log entry, so the backend is destroyed while the query is really
    // under way and not before it began.
    ASSERT_TRUE(eventually([&] { return cursor.agentLog().size() == 1; }));
    const int tool = cursor.agentLog()[0]["pid"].get<int>();
    // Drops the harness's hold on the backend with the query still waiting.
    harness.backend.reset();

    // The tool would sleep for 3600 s, so a refresh that ends within the limit did not wait for
    // it.
    ASSERT_EQ(refresh.wait_for(hangLimit()), std::future_status::ready);
    EXPECT_NO_THROW(refresh.get()) << "a refresh never fails";
    // A killed process that nobody has waited for keeps its /proc entry, so the entry's absence
    // shows that the tool was reaped as well as stopped.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(tool)); }))
        << "the tool is stopped and reaped";
}

// Listing and sorting do not depend on the binding: the same three chats appear in every case. The
// binding decides whether they are known and which issue they carry.
TEST(CursorBackendRefresh, ChatsAreListedInPlainTextOrderAndNeedTheBoundAccount) {
    struct Case {
        const char* name;
        std::optional<std::string> bound;
        bool known;
        std::optional<std::string> chatIssue;
        std::optional<std::string> issue;
    };
    const std::string bind = "Bind the selected Brinlow account in Cursor settings";
    const Case cases[] = {
        {"the bound account", "self", true, std::nullopt, std::nullopt},
        {"no bound account", std::nullopt, false, bind, std::nullopt},
        {"another bound account", "team:9:user:someone", false, bind,
         "Cursor account changed; existing work remains held until its account is restored"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CursorBackendHarness harness;
        if (testCase.bound) {
            harness.store([&](CursorRegistryState& state) {
                // The word "self" in the table means the harness's own account id, which is not
                // available until the harness exists.
                state.authorizedAccountID = *testCase.bound == "self" ? harness.account.id : *testCase.bound;
            });
        }
        // Given out of order on purpose. Plain text order puts the capital "A" before "a1", and
        // "b" last, so a comparison that ignores case or follows the ids alone is not what is
        // tested.
        harness.sessions = {harness.readChat("00000000-0000-4000-8000-00000000000b", "b"),
                            harness.readChat("00000000-0000-4000-8000-00000000000a", "A")};
        CodexWorkState unnamed = harness.readChat("00000000-0000-4000-8000-0000000000a1", std::nullopt);
        // The nameless chat gets a short key, which is what it is sorted and listed by.
        unnamed.thread.id = ConversationRef::fromKey("a1");
        harness.sessions.push_back(unnamed);
        CursorExecutionBackend& backend = harness.start();
        harness.run(backend.refresh(false));

        const CursorSnapshot snapshot = harness.run(backend.snapshot());
        EXPECT_EQ(names(snapshot.chats), (std::vector<std::string>{"A", "a1", "b"}));
        for (const CodexThreadState& chat : snapshot.chats) {
            EXPECT_EQ(chat.known, testCase.known);
            EXPECT_EQ(chat.issue, testCase.chatIssue);
            EXPECT_EQ(chat.phase, "idle");
        }
        // The backend as a whole has an issue only when a different account is bound. With none
        // bound, the chats alone say what is missing.
        EXPECT_EQ(snapshot.issue, testCase.issue);
    }
}

// The refresh finds the finished run, pairs it with its intent by id and judges the answer. Blank
// lines around the expected reply are ignored, but one added full stop is enough to fail it.
TEST(CursorBackendRefresh, AManagedDeliveryTestAnsweredAloneQualifiesCommandLineDelivery) {
    struct Case {
        const char* name;
        std::string answer;
        bool qualified;
    };
    const Case cases[] = {{"the reply between blank lines", "\n\nCORVANE-CURSOR-READY\n\n", true},
                          {"the reply with a full stop", "CORVANE-CURSOR-READY.", false}};
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CursorBackendHarness harness;
        harness.authorize();
        const CursorDispatchIntent intent{.id = platform::randomUuid(),
                                          .identity = harness.cliTarget(),
                                          .message =
                                              "Corvane bounded local delivery qualification. Reply exactly "
                                              "CORVANE-CURSOR-READY. Use no tools and do no other work.",
                                          .date = harness.clock->now(),
                                          .qualification = true,
                                          .providerVersion = harness.account.cliVersion};
        // The intent marks this message as a qualification and holds the version under test.
        harness.store([&](CursorRegistryState& state) { state.dispatches.push_back(intent); });
        // The process has ended and the stream holds a result, so the run is over when the refresh
        // looks at it.
        harness.writeRun(CursorManagedRun{.runID = intent.id,
                                          .identity = intent.identity,
                                          .message = intent.message,
                                          .preparedAt = harness.clock->now(),
                                          .process = endedProcess()},
                         finishedStream(CursorBackendHarness::conversation, testCase.answer));
        CursorExecutionBackend& backend = harness.start();
        harness.run(backend.refresh(false));

        const CursorSnapshot snapshot = harness.run(backend.snapshot());
        // What is stored is the version that passed, so the qualification belongs to that version.
        // A wrong answer stores nothing.
        EXPECT_EQ(harness.stored().cliDeliveryVersion,
                  testCase.qualified ? std::optional(harness.account.cliVersion) : std::nullopt);
        EXPECT_EQ(snapshot.cli.qualified, testCase.qualified);
        ASSERT_EQ(snapshot.chats.size(), 1U);
        // The harness has no sessions here, so this chat comes from the run. It counts as
        // completed whether or not the answer qualified.
        EXPECT_EQ(snapshot.chats[0].phase, "completed");
    }
}

// A damaged run is reported on its own chat and goes no further: the backend has no issue, and the
// other chat stays known.
TEST(CursorBackendRefresh, ARunWhoseOutputCannotBeReadLeavesEveryOtherChatKnown) {
    CursorBackendHarness harness;
    harness.authorize();
    harness.sessions = {harness.readChat(CursorBackendHarness::conversation, "Fix the build")};
    // A second id, so that the damaged run does not fall on the chat the harness reads.
    const AgentTargetIdentity broken = harness.cliTarget("00000000-0000-4000-8000-000000000001");
    // Its only output line is not JSON, so nothing can be learned from the stream although the
    // process has ended.
    harness.writeRun(CursorManagedRun{.runID = platform::randomUuid(),
                                      .identity = broken,
                                      .message = "Work",
                                      .preparedAt = harness.clock->now(),
                                      .process = endedProcess()},
                     {"not a JSON line"});
    CursorExecutionBackend& backend = harness.start();
    harness.run(backend.refresh(false));

    const CursorSnapshot snapshot = harness.run(backend.snapshot());
    EXPECT_FALSE(snapshot.issue);
    ASSERT_EQ(snapshot.chats.size(), 2U);
    for (const CodexThreadState& chat : snapshot.chats) {
        SCOPED_TRACE(chat.id.key());
        // The two checks go together: the damaged run's chat is unknown and has an issue, the
        // other is known and has none.
        EXPECT_EQ(chat.known, chat.id.key() != broken.key());
        EXPECT_EQ(chat.issue.has_value(), chat.id.key() == broken.key());
    }
    const std::vector<CodexThreadState> discovered = harness.run(backend.discover({}));
    EXPECT_EQ(discovered.size(), 2U)
        << "a chat that only a managed run produced is listed although not known";
}

// While the probe fails, its reason is followed by that of the last failed delivery. Once the
// probe succeeds, the old failure is left out and the next step is named instead.
TEST(CursorBackendRefresh, TheSelectedDesktopChatNamesItsLastFailedDelivery) {
    CursorBackendHarness harness;
    harness.authorize();
    const CodexWorkState desktop =
        harness.readChat(CursorBackendHarness::conversation, "Desktop chat", AgentExecutionSurface::desktop);
    harness.sessions = {desktop};
    // The selected id is given here inside double quotes, while the readiness tests give it bare;
    // both have to lead to the same chat.
    harness.selectedConversation = "\"" + Uuid::parse(CursorBackendHarness::conversation)->text() + "\"";
    harness.probe = AgentCapability{false, "The composer is not ready"};
    harness.store([&](CursorRegistryState& state) {
        // Two failures with the same date, stored in this order. The second one is the last and is
        // the one named.
        for (const char* reason : {"Send was not pressed", "Send button missing"}) {
            state.dispatches.push_back(CursorDispatchIntent{.id = platform::randomUuid(),
                                                            .identity = *desktop.thread.identity,
                                                            .message = "Work",
                                                            .date = harness.clock->now(),
                                                            .desktopFailureReason = reason});
        }
    });
    CursorExecutionBackend& backend = harness.start();
    harness.run(backend.refresh(false));
    EXPECT_EQ(harness.run(backend.snapshot()).desktop,
              (AgentCapability{false, "The composer is not ready; last delivery: Send button missing"}));

    // The clock has not moved, so the unforced refresh reuses the account reading, yet it takes up
    // the probe's new answer.
    harness.probe = AgentCapability{true, "Composer ready"};
    harness.run(backend.refresh(false));
    const CursorSnapshot snapshot = harness.run(backend.snapshot());
    // A ready composer does not make the desktop qualified: a delivery test is still outstanding.
    EXPECT_EQ(snapshot.desktop, (AgentCapability{false, "Send a bounded desktop delivery test"}));
    EXPECT_EQ(snapshot.selectedDesktopTarget, desktop.thread.identity);
    EXPECT_EQ(snapshot.selectedDesktopVerifiedAt, harness.clock->now());
}

// Discovery has its own limit, longer than the 30 s after which a refresh reads again. It includes
// its end: at 60 s the chat is returned, at 60.5 s the list is empty.
TEST(CursorBackendDiscovery, ChatsNeedAnAccountReadingAtMostSixtySecondsOld) {
    CursorBackendHarness harness;
    harness.authorize();
    CodexWorkState quiet = harness.readChat("00000000-0000-4000-8000-000000000002", "Quiet");
    // Without a workspace, with an unknown phase and not marked as known, this chat has nothing to
    // support it, so it is left out even while the reading is recent.
    quiet.thread.workspace.reset();
    quiet.phase = Phase::unknown;
    harness.sessions = {harness.readChat(CursorBackendHarness::conversation, "Fix the build"), quiet};
    // The sessions hold copies, so the flag is changed on the copy that the backend reads.
    harness.sessions[1].thread.known = false;
    CursorExecutionBackend& backend = harness.start();
    harness.run(backend.refresh(false));

    harness.clock->advance(60);
    EXPECT_EQ(names(harness.run(backend.discover({}))), std::vector<std::string>{"Fix the build"})
        << "a chat that nothing vouches for is left out";
    // Both chats are gone now, and this time the age of the reading is the cause.
    harness.clock->advance(0.5);
    EXPECT_TRUE(harness.run(backend.discover({})).empty());
}

} // namespace corvane::testing::cursorBackendRefreshTests
