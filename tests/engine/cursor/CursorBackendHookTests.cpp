/*
 * Checks which hooks the Cursor backend accepts and what they change in the stored registry. A
 * bench starts a backend with a just-read account and a clock the test can move; a test then feeds
 * it hook requests, often reshaped by withEvent, and mostly reads the result back from the
 * registry file. Prompt, answer, shell and stop hooks of one generation build up one turn, so
 * their order within a test matters. Some tests queue several hooks before the event loop runs,
 * use live child processes as peers, or seed the registry with many or large chats.
 */
#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/core/DispatchMarker.hpp"
#include "domain/json/Codec.hpp"
#include "domain/text/Graphemes.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"
#include "tests/support/ChildProgram.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace corvane::testing::cursorBackendHookTests {

using Phase = CodexWorkState::Phase;

// A backend whose account was read just now, bound to that account unless told otherwise.
struct HookBench {
    // The order is what makes arrange useful: it runs after authorize(), so it can replace the
    // authorized account, and before start(), so the backend meets the registry and run files it
    // wrote. The account is read last, which gives it age zero on the harness clock.
    explicit HookBench(const std::function<void(CursorBackendHarness&)>& arrange = {}) {
        harness.authorize();
        if (arrange)
            arrange(harness);
        harness.start();
        harness.readAccount();
    }

    // The chat's observation as the registry file holds it.
    CursorSessionObservation observation(std::string_view chat = CursorBackendHarness::conversation) const {
        const std::string key = harness.cliTarget(chat).key();
        for (const CursorSessionObservation& session : harness.stored().sessions) {
            if (session.state.thread.id.key() == key)
                return session;
        }
        // An ASSERT cannot be used in a function that returns a value, so a missing chat is
        // reported here and the caller goes on with an empty observation.
        ADD_FAILURE() << "no observation of " << chat;
        return {};
    }

    // The raw text of the registry, so that a test can compare two saves byte for byte or write an
    // earlier one back by hand.
    std::string fileBytes() const {
        std::ifstream file(harness.root / "registry.json");
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    CursorBackendHarness harness;
};

// Works on its own copy of the request, so a caller can derive several variants from one base. The
// request must hold a Cursor event, as it is dereferenced without a check.
HookRequest withEvent(HookRequest request, const std::function<void(CursorHookEvent&)>& change) {
    change(*request.cursorEvent);
    return request;
}

// A pending send to the harness's default chat, dated by the harness clock rather than by wall
// time. Each call gets a new random id, which is what a marked prompt or a managed run refers to.
CursorDispatchIntent intentFor(const CursorBackendHarness& harness, std::string message) {
    return CursorDispatchIntent{.id = platform::randomUuid(),
                                .identity = harness.cliTarget(),
                                .message = std::move(message),
                                .date = harness.clock->now()};
}

TEST(CursorBackendHooks, AHookIsBelievedOnlyWithAFreshAccountAValidChatAndAWorkspace) {
    struct Case {
        const char* name;
        // Seconds the clock moves on after the account was read. The limit includes its end: 60
        // still passes and 60.001 does not.
        double accountAge;
        std::function<void(CursorHookEvent&)> change;
        bool accepted;
        // What rejection() says about the request, asked for in accepted cases too. "hook was not
        // accepted" is the general answer when no more specific reason applies, so it also stands
        // in rows that expect acceptance.
        std::string rejection;
    };
    const Case cases[] = {
        {"an account read 60 s ago", 60, {}, true, "hook was not accepted"},
        {"an account read 60.001 s ago",
         60.001,
         {},
         false,
         "Cursor account reading is older than 60 seconds"},
        {"a conversation id that is no UUID", 0,
         [](CursorHookEvent& event) { event.conversationID = "chat-1"; }, false,
         "hook has no valid conversation id"},
        {"a relative working folder and no roots", 0,
         [](CursorHookEvent& event) {
             // Both sources of a workspace are taken away: the list of roots is empty, and a
             // relative folder does not count as one.
             event.workspaceRoots = std::vector<std::string>{};
             event.cwd = "project";
         },
         false, "hook names no workspace"},
        {"another user's e-mail", 0, [](CursorHookEvent& event) { event.userEmail = "bob@example.com"; },
         false, "hook user is not the verified Cursor account"},
        {"no generation id", 0, [](CursorHookEvent& event) { event.generationID.reset(); }, false,
         "hook was not accepted"},
        {"a session start without a generation id", 0,
         [](CursorHookEvent& event) {
             // The same missing generation id makes afterShellExecution fail in the row above; a
             // session start is accepted without it.
             event.hookEventName = "sessionStart";
             event.generationID.reset();
         },
         true, "hook was not accepted"},
        {"an event that no hook entry sends", 0,
         [](CursorHookEvent& event) { event.hookEventName = "postToolUse"; }, false, "hook was not accepted"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new bench for each case, so that neither the moved clock nor a stored observation
        // carries over into the next row.
        HookBench bench;
        bench.harness.clock->advance(testCase.accountAge);
        HookRequest request = bench.harness.hook("afterShellExecution");
        // An empty std::function throws when called, and rows that test just the account's age
        // leave it empty.
        if (testCase.change)
            request = withEvent(request, testCase.change);
        EXPECT_EQ(bench.harness.record(request), testCase.accepted);
        EXPECT_EQ(bench.harness.rejection(request), testCase.rejection);
        EXPECT_EQ(bench.harness.stored().sessions.size(), testCase.accepted ? 1U : 0U);
    }
}

TEST(CursorBackendHooks, ANotBoundAccountIsNeitherBelievedNorExplainedAsBound) {
    HookBench bench([](CursorBackendHarness& harness) {
        // Runs after the harness authorized its own account and overwrites that id, so the account
        // read is fresh but is not the one the registry names.
        harness.store([](CursorRegistryState& state) { state.authorizedAccountID = "team:9:user:someone"; });
    });
    const HookRequest request = bench.harness.hook("afterShellExecution");
    EXPECT_FALSE(bench.harness.record(request));
    EXPECT_EQ(bench.harness.rejection(request), "Cursor account is not the authorized account");
}

TEST(CursorBackendHooks, AStopRecordsItsPhaseAndAUsageLimitFailure) {
    struct Case {
        const char* name;
        std::string status;
        std::optional<std::string> errorCode;
        std::optional<std::string> resetsAt;
        Phase phase;
        // Whether a usage limit failure is recorded. It takes both the status "error" and the
        // usage limit code: an aborted turn with the same code records none, and neither does an
        // error with the code INTERNAL.
        bool failure;
        // The reset time expected in the thread. A time with a fraction of a second gives none,
        // yet the failure itself is still recorded.
        std::optional<Date> reset;
    };
    // 2027-01-15 09:00:00 UTC. The row with 10:00:00+01:00 names the same instant, so both must
    // give this value.
    const Date reset = Date::fromUnixSeconds(1800003600);
    const Case cases[] = {
        {"a usage limit", "error", "USAGE_LIMIT_EXCEEDED", "2027-01-15T09:00:00Z", Phase::failed, true,
         reset},
        {"a reset time with an offset", "error", "USAGE_LIMIT_EXCEEDED", "2027-01-15T10:00:00+01:00",
         Phase::failed, true, reset},
        {"a reset time with a fraction", "error", "USAGE_LIMIT_EXCEEDED", "2027-01-15T09:00:00.5Z",
         Phase::failed, true, std::nullopt},
        {"an aborted turn", "aborted", "USAGE_LIMIT_EXCEEDED", "2027-01-15T09:00:00Z", Phase::interrupted,
         false, std::nullopt},
        {"another error", "error", "INTERNAL", std::nullopt, Phase::failed, false, std::nullopt},
        {"a completed turn", "completed", std::nullopt, std::nullopt, Phase::completed, false, std::nullopt},
        {"an unknown status", "paused", std::nullopt, std::nullopt, Phase::unknown, false, std::nullopt},
    };
    // Ties the number above to its written form, so a slip in the constant shows up here and not
    // as a puzzling failure in one of the rows.
    ASSERT_EQ(Date::fromISO8601("2027-01-15T09:00:00Z"), reset);
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        HookBench bench;
        ASSERT_TRUE(bench.harness.record(bench.harness.hook("beforeSubmitPrompt")));
        // Sets the stop five seconds after the prompt, so that failedAt, compared with the clock
        // below, can match the time of the stop and not that of the prompt.
        bench.harness.clock->advance(5);
        ASSERT_TRUE(bench.harness.record(withEvent(bench.harness.hook("stop"), [&](CursorHookEvent& event) {
            event.status = testCase.status;
            event.errorCode = testCase.errorCode;
            event.resetsAt = testCase.resetsAt;
        })));
        const CursorSessionObservation observation = bench.observation();
        EXPECT_EQ(observation.state.phase, testCase.phase);
        const CodexThreadState& thread = observation.state.thread;
        // The id joins the turn's generation and the error code with a colon, so it names the
        // failure of one particular turn.
        EXPECT_EQ(thread.failureID,
                  testCase.failure ? std::optional<std::string>("gen-1:USAGE_LIMIT_EXCEEDED") : std::nullopt);
        EXPECT_EQ(thread.failedAt,
                  testCase.failure ? std::optional(bench.harness.clock->now()) : std::nullopt);
        EXPECT_EQ(thread.resetsAt, testCase.reset);
        // A stop leaves the version of the command line behind when the turn completed or failed.
        // An interrupted turn or an unknown status leaves it empty.
        const bool stopsTheTurn = testCase.phase == Phase::completed || testCase.phase == Phase::failed;
        EXPECT_EQ(observation.stopHookVersion,
                  stopsTheTurn ? std::optional(bench.harness.account.cliVersion) : std::nullopt);
    }
}

TEST(CursorBackendHooks, AThreadKeepsItsLastThreePromptsAndTheStartOfALongAnswer) {
    HookBench bench;
    CursorBackendHarness& harness = bench.harness;
    // Four prompts in four generations, one more than a thread keeps, so the prompt of gen-1 has
    // to go.
    for (const char* generation : {"gen-1", "gen-2", "gen-3", "gen-4"}) {
        ASSERT_TRUE(harness.record(
            withEvent(harness.hook("beforeSubmitPrompt", generation),
                      [&](CursorHookEvent& event) { event.prompt = std::string("Prompt ") + generation; })));
    }
    // A second prompt in the same generation replaces the text of the first and takes no further
    // place: the list checked below still holds gen-2, gen-3 and one entry for gen-4.
    ASSERT_TRUE(harness.record(withEvent(harness.hook("beforeSubmitPrompt", "gen-4"),
                                         [](CursorHookEvent& event) { event.prompt = "Prompt 4, again"; })));
    // An answer of 70,000 characters, each two code points: the cut keeps whole characters.
    std::string answer;
    // Each round adds the letter e and a combining accent, which is 3 bytes but one character on
    // screen. The whole answer is 210,000 bytes long.
    for (int index = 0; index < 70000; ++index)
        answer += "e\xCC\x81";
    ASSERT_TRUE(harness.record(withEvent(harness.hook("afterAgentResponse", "gen-4"),
                                         [&](CursorHookEvent& event) { event.text = answer; })));

    const CursorSessionObservation observation = bench.observation();
    std::vector<std::string> texts;
    for (const CodexObservedMessage& message : observation.state.thread.messages)
        texts.push_back(message.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Prompt gen-2", "Prompt gen-3", "Prompt 4, again"}));
    EXPECT_TRUE(observation.state.thread.messages.back().startedAt) << "the answer shows the turn executing";
    ASSERT_TRUE(observation.state.finalResponse);
    // The limit counts whole characters: 65,536 of them remain, which at 3 bytes each is 196,608
    // bytes. A cut by bytes or by code points would give other numbers or part a letter from its
    // accent.
    EXPECT_EQ(text::graphemeCount(*observation.state.finalResponse), 65536U);
    EXPECT_EQ(observation.state.finalResponse->size(), 65536U * 3);
    EXPECT_EQ(observation.state.thread.name, "Cursor Managed CLI");
}

TEST(CursorBackendHooks, AStaleCommandLineHookOnlyClearsTheStopVersion) {
    HookBench bench;
    CursorBackendHarness& harness = bench.harness;
    ASSERT_TRUE(harness.record(harness.hook("beforeSubmitPrompt", "gen-2")));
    ASSERT_TRUE(harness.record(withEvent(harness.hook("stop", "gen-2"),
                                         [](CursorHookEvent& event) { event.status = "completed"; })));
    // The expected registry is the stored one with this one field emptied, so the comparison below
    // also catches a stale hook that touches anything else.
    CursorRegistryState expected = harness.stored();
    ASSERT_TRUE(expected.sessions.at(0).stopHookVersion);
    expected.sessions.at(0).stopHookVersion.reset();

    // gen-1 is not the chat's latest turn, gen-2 is. The hook is answered with false, yet it still
    // changes the registry, because activity after a stop speaks against that stop.
    EXPECT_FALSE(harness.record(harness.hook("afterShellExecution", "gen-1")));
    EXPECT_EQ(harness.stored(), expected);
    const std::string bytes = bench.fileBytes();
    EXPECT_FALSE(harness.record(harness.hook("afterShellExecution", "gen-1")));
    EXPECT_EQ(bench.fileBytes(), bytes) << "with no stop version left, a stale hook saves nothing";
}

// How often the registry file was replaced since the watch began.
class RegistryReplacements {
public:
    // Watches for files moved into the folder, which is how a save that writes a temporary file
    // and renames it shows up; a write in place is not counted. The descriptor does not block, so
    // count() can read until the queue is empty and return. The constructor uses EXPECT because
    // ASSERT needs a function that can return.
    explicit RegistryReplacements(const std::filesystem::path& folder)
        : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(descriptor_, 0);
        EXPECT_GE(::inotify_add_watch(descriptor_, folder.c_str(), IN_MOVED_TO), 0);
    }
    ~RegistryReplacements() { ::close(descriptor_); }
    // The destructor closes the descriptor, so a copy would close the same one twice.
    RegistryReplacements(const RegistryReplacements&) = delete;
    RegistryReplacements& operator=(const RegistryReplacements&) = delete;

    // Takes in the events waiting now and returns the total since the watch began, not the number
    // since the last call.
    int count() {
        // The kernel writes event structures into this buffer and they are read in place, so it
        // needs their alignment.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t length; (length = ::read(descriptor_, buffer, sizeof buffer)) > 0;) {
            for (const char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // len is the room for the name including its zero padding, so the name is read up
                // to its first zero byte and not taken as len characters.
                if (event->len > 0 && std::string_view(event->name) == "registry.json")
                    ++count_;
                // Events differ in length: the next one begins after the fixed part and the padded
                // name of this one.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    int descriptor_;
    int count_ = 0;
};

// The chat's turn "gen-1": prompted, then stopped as completed.
void recordCompletedTurn(CursorBackendHarness& harness) {
    // A failed ASSERT leaves just this helper, and the calling test still goes on.
    ASSERT_TRUE(harness.record(harness.hook("beforeSubmitPrompt")));
    ASSERT_TRUE(harness.record(
        withEvent(harness.hook("stop"), [](CursorHookEvent& event) { event.status = "completed"; })));
}

TEST(CursorBackendHooks, HooksThatArriveTogetherAreRecordedInOrderWithOneSaveAndFailTogether) {
    HookBench bench;
    CursorBackendHarness& harness = bench.harness;
    recordCompletedTurn(harness);
    // Asks the backend whether the chat's turn has stopped. The answer is true after a completed
    // turn and false once a stale hook has withdrawn the stop.
    const auto stopped = [&] {
        return harness.run(harness.backend->sourceStopped(harness.cliTarget().cursorTarget(), {}));
    };
    ASSERT_TRUE(stopped());
    const auto arriveTogether = [&](std::vector<HookRequest> requests) {
        std::vector<std::shared_ptr<Spawned<bool>>> answers;
        // Every request is spawned before the event loop runs, so they wait together and can form
        // one batch. harness.record() in a loop would finish each one before the next arrives.
        for (HookRequest& request : requests)
            answers.push_back(
                spawn(harness.io, harness.backend->record(std::move(request), HookPeer{::getpid()})));
        drain(harness.io);
        std::vector<bool> recorded;
        for (const auto& answer : answers) {
            EXPECT_TRUE(answer->done);
            // An answer that did not finish or holds no value counts as false.
            recorded.push_back(answer->done && answer->value.value_or(false));
        }
        return recorded;
    };
    // The answer of the next turn only builds on its prompt, which arrives in the same batch.
    const auto nextTurn = [&] {
        return std::vector{
            withEvent(harness.hook("beforeSubmitPrompt", "gen-2"),
                      [](CursorHookEvent& event) { event.prompt = "Run the tests"; }),
            withEvent(harness.hook("afterAgentResponse", "gen-2"),
                      [](CursorHookEvent& event) { event.text = "All green"; }),
            withEvent(harness.hook("stop", "gen-2"),
                      [](CursorHookEvent& event) { event.status = "completed"; }),
        };
    };

    // A registry that cannot be replaced fails the whole batch and keeps the state of the last
    // save, except that a stop a stale hook disproved stays withdrawn.
    const std::string saved = bench.fileBytes();
    const std::filesystem::path file = harness.root / "registry.json";
    // A rename cannot put a file over a directory, so the save fails whichever user runs the test;
    // taking away write permission would not stop root.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    std::vector<HookRequest> failing = nextTurn();
    // The chat's turn is gen-1, so this hook of gen-0 is stale and withdraws the stop. It is false
    // for being stale, while the three after it are false because their common save fails.
    failing.insert(failing.begin(), harness.hook("afterShellExecution", "gen-0"));
    EXPECT_EQ(arriveTogether(std::move(failing)), (std::vector<bool>{false, false, false, false}));
    EXPECT_TRUE(harness.run(harness.backend->snapshot()).issue);
    EXPECT_FALSE(stopped()) << "the stale hook's withdrawal outlives the failed save";
    std::filesystem::remove(file);
    // Puts back the text from before the failed batch, which describes the completed turn gen-1.
    std::ofstream(file) << saved;
    // The stream creates the file with a mode that depends on the umask, so it is set to owner
    // read and write here.
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Had the failed batch left its prompt behind in memory, gen-2 would be the current turn and
    // this hook would be accepted.
    EXPECT_EQ(arriveTogether({harness.hook("afterShellExecution", "gen-2")}), std::vector<bool>{false})
        << "the failed prompt of gen-2 is not the chat's turn";

    // The watch begins after the file was put back, so it counts nothing but what the next batch
    // does.
    RegistryReplacements replacements(harness.root);
    // The same three hooks that failed before now succeed, and the registry file is replaced once
    // for the three.
    EXPECT_EQ(arriveTogether(nextTurn()), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(replacements.count(), 1) << "one save for the batch";
    const CursorSessionObservation observation = bench.observation();
    EXPECT_EQ(observation.state.thread.latestTurn, "gen-2");
    EXPECT_EQ(observation.state.thread.messages.back().text, "Run the tests");
    EXPECT_EQ(observation.state.finalResponse, "All green");
    EXPECT_EQ(observation.state.phase, Phase::completed);
}

TEST(CursorBackendHooks, ACallThatReachesTheBackendAfterAHookRecordedInTheBackgroundSeesTheHook) {
    HookBench bench;
    CursorBackendHarness& harness = bench.harness;
    recordCompletedTurn(harness);

    // The next turn's prompt is on the strand first; the question from another thread comes
    // after it, before the prompt's batch is recorded.
    asio::io_context elsewhere;
    // Nothing runs on this second context until it is polled, so the question is merely prepared
    // here and has not reached the backend yet.
    const auto stopped =
        spawn(elsewhere, harness.backend->sourceStopped(harness.cliTarget().cursorTarget(), {}));
    // Puts the prompt in line before the first poll below sends the question after it. With the
    // two swapped, the question would come first and meet the completed turn.
    CursorExecutionBackend::recordInBackground(harness.backend, harness.hook("beforeSubmitPrompt", "gen-2"),
                                               HookPeer{::getpid()});
    elsewhere.poll();
    // Runs the backend's side, prompt and question alike. The second poll is then needed to carry
    // the answer back to the context that asked.
    drain(harness.io);
    elsewhere.poll();
    ASSERT_TRUE(stopped->done);
    EXPECT_EQ(stopped->value, false) << "the chat's new turn runs";
}

TEST(CursorBackendHooks, ADispatchPromptNeedsARunningBackendAndItsOwnIntent) {
    // Declared outside the bench because the arrange function fills it while the bench is being
    // built, and the prompts below need its id.
    CursorDispatchIntent intent;
    HookBench bench([&](CursorBackendHarness& harness) {
        intent = intentFor(harness, "Fix the failing tests");
        harness.store([&](CursorRegistryState& state) { state.dispatches.push_back(intent); });
    });
    CursorBackendHarness& harness = bench.harness;
    const auto prompt = [&](const Uuid& id) {
        return withEvent(harness.hook("beforeSubmitPrompt"), [&](CursorHookEvent& event) {
            // The marker carries the intent's id, while the text around it differs from the
            // intent's message. The message stored below is the intent's, which shows that the id
            // decides and not the typed text.
            event.prompt = DispatchMarker::marked(id, "as typed by the agent");
        });
    };

    EXPECT_FALSE(harness.record(prompt(intent.id))) << "paused";
    // The backend starts paused, and the very prompt refused above is accepted once it runs.
    harness.run(harness.backend->setPaused(false));
    EXPECT_FALSE(harness.record(prompt(platform::randomUuid()))) << "no such intent";
    ASSERT_TRUE(harness.record(prompt(intent.id)));
    const CursorSessionObservation observation = bench.observation();
    ASSERT_EQ(observation.state.thread.messages.size(), 1U);
    EXPECT_EQ(observation.state.thread.messages[0].text, "Fix the failing tests");
    EXPECT_EQ(observation.state.thread.latestTurn, "gen-1");
}

TEST(CursorBackendHooks, TheBoundedPermissionTestQualifiesTheCommandLineCountdown) {
    struct Case {
        const char* name;
        std::string output;
        bool proof;
    };
    const Case cases[] = {{"the folder itself", ".\n", true}, {"another answer", "./\n", false}};
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CursorDispatchIntent intent;
        HookBench bench([&](CursorBackendHarness& harness) {
            // The intent has to be complete before it is stored: it carries the exact permission
            // prompt, both qualification marks, the allowed permission and the command line
            // version that the proof will be credited to.
            intent = intentFor(harness, std::string(CursorQualificationPrompt::permission));
            intent.qualification = true;
            intent.providerVersion = harness.account.cliVersion;
            intent.permissionQualification = true;
            intent.permissionAllowed = true;
            harness.store([&](CursorRegistryState& state) { state.dispatches.push_back(intent); });
        });
        CursorBackendHarness& harness = bench.harness;
        harness.run(harness.backend->setPaused(false));
        ASSERT_TRUE(harness.record(withEvent(harness.hook("beforeSubmitPrompt"), [&](CursorHookEvent& event) {
            // This prompt ties the turn to the intent, so the shell hook that follows in the same
            // generation can be read as the result of the permission test.
            event.prompt = DispatchMarker::marked(intent.id, intent.message);
        })));
        ASSERT_TRUE(
            harness.record(withEvent(harness.hook("afterShellExecution"), [&](CursorHookEvent& event) {
                // The blanks around the command do no harm to the proof. The output is judged
                // strictly: ".\n" passes and "./\n" does not, though the hook itself is accepted
                // both times.
                event.command = " ls -d .\n";
                event.terminalOutput = testCase.output;
            })));
        EXPECT_EQ(harness.stored().cliApprovalVersion,
                  testCase.proof ? std::optional(harness.account.cliVersion) : std::nullopt);
        // A test on the command line says nothing about the desktop, so that version stays empty
        // even when the proof succeeds.
        EXPECT_FALSE(harness.stored().desktopApprovalVersion);
    }
}

TEST(CursorBackendHooks, AManagedDeliveryTestAnsweredAloneQualifiesCommandLineDelivery) {
    struct Case {
        const char* name;
        std::string answer;
        bool proof;
    };
    const Case cases[] = {{"the reply between blank lines", "\nCORVANE-CURSOR-READY\n\n", true},
                          {"the reply with a full stop", "CORVANE-CURSOR-READY.", false}};
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CursorDispatchIntent intent;
        HookBench bench([&](CursorBackendHarness& harness) {
            intent = intentFor(harness, std::string(CursorQualificationPrompt::delivery));
            intent.qualification = true;
            intent.providerVersion = harness.account.cliVersion;
            harness.store([&](CursorRegistryState& state) { state.dispatches.push_back(intent); });
            // The run shares the intent's id and names this test process as its own, which is the
            // process the hooks below are checked against.
            harness.writeRun(CursorManagedRun{.runID = intent.id,
                                              .identity = intent.identity,
                                              .message = intent.message,
                                              .preparedAt = harness.clock->now(),
                                              .process = lookupCursorProcess(::getpid())},
                             {});
        });
        CursorBackendHarness& harness = bench.harness;
        const auto managed = [&](std::string event) {
            // These hooks carry no generation id. The run id in the context takes its place, and
            // the turn gets a name made from it, as checked below.
            HookRequest request = harness.hook(std::move(event), std::nullopt);
            request.context.cursorRunID = intent.id.text();
            return request;
        };
        // Line breaks around the reply are ignored, but an added full stop makes it a different
        // answer and gives no proof.
        ASSERT_TRUE(harness.record(withEvent(managed("afterAgentResponse"),
                                             [&](CursorHookEvent& event) { event.text = testCase.answer; })));
        ASSERT_TRUE(harness.record(
            withEvent(managed("stop"), [](CursorHookEvent& event) { event.status = "completed"; })));

        const CursorSessionObservation observation = bench.observation();
        EXPECT_EQ(observation.state.thread.latestTurn, "cursor-managed:" + intent.id.lowercaseText());
        // Delivery is proved by the answer's text, while the intent below is reconciled whether or
        // not the proof succeeded.
        EXPECT_EQ(harness.stored().cliDeliveryVersion,
                  testCase.proof ? std::optional(harness.account.cliVersion) : std::nullopt);
        EXPECT_EQ(harness.stored().dispatches.at(0).observedGeneration, observation.state.thread.latestTurn)
            << "the finished turn reconciles the intent";
        // A hook that names the run but runs in another process is not the run's.
        HookRequest foreign = managed("afterShellExecution");
        // The run id is still right, but the birth key no longer matches the process recorded for
        // the run.
        foreign.context.agentProcessBirth = "1-2-3";
        EXPECT_FALSE(harness.record(foreign));
    }
}

TEST(CursorBackendHooks, OnlyTheAgentProcessThatConnectedOrItsAncestorIsBelieved) {
    HookBench bench;
    CursorBackendHarness& harness = bench.harness;
    TemporaryDirectory scratch;
    // The shell puts sleep in the background and waits, so it stays alive as the parent. Given
    // sleep alone, some shells replace themselves with it and there would be no child to connect.
    StartedProgram agent("/bin/sh",
                         {.arguments = {"-c", "sleep 30 & wait"}, .environment = {{"PATH", "/bin:/usr/bin"}}},
                         scratch.path());
    // The shell's one child, once it has started.
    pid_t child = 0;
    // The shell needs a moment to start its child, so the kernel's list of children is read again
    // until a number appears.
    testing::eventually([&] {
        std::ifstream children("/proc/" + std::to_string(agent.pid()) + "/task/" +
                               std::to_string(agent.pid()) + "/children");
        return static_cast<bool>(children >> child);
    });
    ASSERT_NE(child, 0);
    HookRequest request = harness.hook("afterShellExecution");
    request.context.agentProcessID = agent.pid();
    // A process id can be used again after its process ends, so the request carries a birth key as
    // well, looked up while the agent runs.
    request.context.agentProcessBirth = lookupCursorProcess(agent.pid())->key();

    EXPECT_FALSE(harness.run(harness.backend->record(request, HookPeer{::getpid()})))
        << "an unrelated process";
    EXPECT_FALSE(harness.run(harness.backend->record(request, HookPeer{}))) << "no peer";
    // The peer is the child but the request names its parent, and the observation then keeps the
    // agent's process id rather than the peer's.
    EXPECT_TRUE(harness.run(harness.backend->record(request, HookPeer{child}))) << "the agent's child";
    EXPECT_EQ(bench.observation().terminalProcess, agent.pid());
}

// Seeds the registry with observations of `count` chats, oldest first, each carrying a message
// of `size` bytes.
void seedObservations(CursorBackendHarness& harness, std::size_t count, std::size_t size,
                      std::vector<std::string>& chats) {
    // Needs a count of at least 2, because the first two chats get a pending intent; the test that
    // uses it also looks at the third.
    harness.store([&](CursorRegistryState& state) {
        state.authorizedAccountID = harness.account.id;
        for (std::size_t index = 0; index < count; ++index) {
            const std::string chat = platform::randomUuid().lowercaseText();
            const AgentTargetIdentity identity = harness.cliTarget(chat);
            CursorSessionObservation session;
            session.state.thread = CodexThreadState{.id = ConversationRef(identity.cursorTarget())};
            session.state.thread.identity = identity;
            session.state.thread.workspace = identity.workspace;
            session.state.thread.messages = {
                {.turn = "gen-1", .text = std::string(size, 'x'), .startedAt = std::nullopt}};
            session.state.workspace = identity.workspace;
            // Each chat is dated one second after the one before it, so index 0 is the oldest and
            // the order of age is the order of the chats list.
            session.observedAt = harness.clock->now().advanced(static_cast<double>(index));
            state.sessions.push_back(std::move(session));
            chats.push_back(chat);
        }
        // The two oldest chats still wait for a send to be reconciled.
        for (const std::string& chat : {chats[0], chats[1]}) {
            CursorDispatchIntent intent = intentFor(harness, "Pending work");
            intent.identity = harness.cliTarget(chat);
            state.dispatches.push_back(intent);
        }
    });
}

TEST(CursorBackendHooks, AHookRecordedAfterItsAnswerIsBelievedAsItsSenderWasWhenItArrived) {
    HookBench bench;
    CursorBackendHarness& harness = bench.harness;
    TemporaryDirectory scratch;
    // Held by pointer so that the test can end the process at a chosen moment, before the hooks
    // are recorded.
    auto agent = std::make_unique<StartedProgram>(
        "/bin/sleep", ProgramOptions{.arguments = {"30"}, .environment = {{"PATH", "/bin:/usr/bin"}}},
        scratch.path());
    const pid_t agentID = agent->pid();
    HookRequest request = harness.hook("afterShellExecution");
    request.context.agentProcessID = agentID;
    request.context.agentProcessBirth = lookupCursorProcess(agentID)->key();

    HookRequest stop = request;
    // Alters the copy, so the two hooks differ in their event but name the same agent process and
    // birth key.
    stop.cursorEvent->hookEventName = "stop";
    stop.cursorEvent->status = "completed";

    // The peer has to be judged during this call, as the process can no longer be looked up when
    // the strand gets to the hook.
    CursorExecutionBackend::recordInBackground(harness.backend, request, HookPeer{agentID});
    // This hook names the agent, but its peer is the test process, so the stop is dropped and the
    // phase stays running.
    CursorExecutionBackend::recordInBackground(harness.backend, stop, HookPeer{::getpid()});
    agent.reset(); // the answered hook tool and its agent are gone before the strand runs
    drain(harness.io);
    const CursorSessionObservation observation = bench.observation();
    EXPECT_EQ(observation.terminalProcess, agentID);
    EXPECT_EQ(observation.state.phase, Phase::running) << "a stop from an unrelated process";
}

TEST(CursorBackendHooks, NewChatsDropTheOldestObservationsThatNothingPendingNeeds) {
    struct Case {
        const char* name;
        std::size_t seeded;
        std::size_t messageBytes;
        // Chats left after one more has arrived. 599 and the new one make 600, cut down to the
        // maximum; 7 messages of 1 MiB and the new one make 8 MiB of text, and one chat has to go
        // to bring the file under its byte limit.
        std::size_t remaining;
    };
    const Case cases[] = {
        {"too many chats", 599, 16, CursorExecutionBackend::maximumObservations},
        {"too many bytes", 7, 1024 * 1024, 7},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::vector<std::string> chats;
        HookBench bench([&](CursorBackendHarness& harness) {
            seedObservations(harness, testCase.seeded, testCase.messageBytes, chats);
        });
        CursorBackendHarness& harness = bench.harness;
        const std::string fresh = platform::randomUuid().lowercaseText();
        ASSERT_TRUE(harness.record(
            withEvent(harness.hook("beforeSubmitPrompt", "gen-1", fresh), [&](CursorHookEvent& event) {
                // As large as the seeded messages, so in the second case it is this prompt's text
                // that brings the total to 8 MiB.
                event.prompt = std::string(testCase.messageBytes, 'y');
            })));

        const CursorRegistryState state = harness.stored();
        EXPECT_EQ(state.sessions.size(), testCase.remaining);
        EXPECT_LT(std::filesystem::file_size(harness.root / "registry.json"), CursorRegistry::maximumBytes);
        std::set<std::string> kept;
        for (const CursorSessionObservation& session : state.sessions)
            kept.insert(session.state.thread.id.key());
        // The first two chats are the oldest but wait for their sends, so they stay. That makes
        // the third the first one that may be dropped.
        for (const std::string& chat : {chats[0], chats[1], fresh})
            EXPECT_TRUE(kept.contains(harness.cliTarget(chat).key())) << chat;
        EXPECT_FALSE(kept.contains(harness.cliTarget(chats[2]).key())) << "the oldest chat nothing needs";
        EXPECT_TRUE(kept.contains(harness.cliTarget(chats.back()).key())) << "the newest seeded chat";
    }
}

} // namespace corvane::testing::cursorBackendHookTests
