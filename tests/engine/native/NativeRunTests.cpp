// Native runs with the fake agent tools as real child processes: the command line, the
// environment, the run's files and the state read back while the tool lives and after it ended.
#include "tests/engine/native/NativeCLIAdapterFixture.hpp"

#include <csignal>
#include <gtest/gtest.h>

namespace corvane::nativeRunTests {
namespace {

using testing::run;
using testing::sessionID;
using testing::uuid;
using Phase = CodexWorkState::Phase;

// The tests compare three sources: the fake tool's own log of its starts, the run's launch.json,
// and the state the adapter derives from the run's output.
class NativeRunTest : public testing::NativeCLIAdapterFixture {
public:
    // A refusal leaves run as an exception and fails the test, so tests that expect one go through
    // refusalOf instead.
    void deliver(const WorkTarget& target, const AccountContext& account, const std::string& message,
                 const Uuid& runID) {
        run(io, adapter->deliver(target, account, message, runID));
    }

    // Waits until the fake's n-th start is logged, and gives it.
    nlohmann::json startNumber(AgentProduct product, std::size_t n) {
        // n counts from 1. EXPECT does not stop the test after a timeout, so a missing start
        // yields an empty object below instead of an index past the end.
        EXPECT_TRUE(eventually([&] { return starts(product).size() >= n; })) << "the tool never started";
        const auto logged = starts(product);
        return logged.size() >= n ? logged[n - 1] : nlohmann::json::object();
    }

    // The logged list holds the arguments alone, without the program name, as the expected lists
    // show.
    std::vector<std::string> argv(const nlohmann::json& start) const {
        return start.at("argv").get<std::vector<std::string>>();
    }
};

TEST_F(NativeRunTest, AClaudeRunIsWrittenDownStartedReadWhileItLivesAndFinishedFromItsOutput) {
    const AccountContext account = cliAccount(AgentProduct::claudeCode);
    script(claudeOpening(), claudeResult("All done."));
    startAdapter(AgentProduct::claudeCode, {account}, {.usage = usageReader(), .evidence = noOtherWriter()});
    const WorkTarget target = reserve(account);

    deliver(target, account, "Fix the parser.", uuid(50));
    const nlohmann::json first = startNumber(AgentProduct::claudeCode, 1);
    // The "--" ends the options, so whatever follows is taken as the message.
    EXPECT_EQ(argv(first), (std::vector<std::string>{"--print", "--verbose", "--output-format", "stream-json",
                                                     "--", "Fix the parser."}));
    EXPECT_TRUE(first.at("launchRecordSeen")) << "the intent is on disk before the process exists";
    // The message travels as an argument, so the tool must find nothing to read on its standard
    // input.
    EXPECT_TRUE(first.at("stdinEmpty"));
    EXPECT_EQ(first.at("workingDirectory"), workspace);
    EXPECT_EQ(first.at("environment").at("CLAUDE_CONFIG_DIR"), dataRoot);
    EXPECT_EQ(first.at("environment").at("PATH"), "/usr/bin:/bin");

    const auto record = runRecord(AgentProduct::claudeCode, uuid(50));
    // ASSERT rather than EXPECT, because the lines below dereference the record and its process
    // id.
    ASSERT_TRUE(record && record->processID && record->processKey);
    EXPECT_EQ(record->message, "Fix the parser.");
    EXPECT_EQ(record->executableFingerprint, *account.cliTransportFingerprint);
    EXPECT_TRUE(record->session.runIDs.empty()) << "the session as it was before this run";
    // The output holds the conversation, so group and others get no access, not even to read.
    EXPECT_EQ(
        std::filesystem::status(runFolder(AgentProduct::claudeCode, uuid(50)) / "stdout.jsonl").permissions(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Delivery can return before the tool has written its opening, so the state is polled until a
    // turn appears.
    ASSERT_TRUE(eventually([&] { return observed(target, account).thread.latestTurn.has_value(); }));
    CodexWorkState state = observed(target, account);
    EXPECT_EQ(state.phase, Phase::running);
    EXPECT_EQ(state.thread.latestTurn, uuid(50).text()) << "the turn is the run id in upper case";
    ASSERT_EQ(state.thread.messages.size(), 1u);
    EXPECT_EQ(state.thread.messages[0].text, "Fix the parser.");
    // The adapter's clock moves only when a test moves it, which makes an exact comparison of
    // times possible.
    EXPECT_EQ(state.thread.messages[0].startedAt, adapterClock.now());
    // While the process lives the message may have been submitted; the flag falls to false once
    // the run has completed.
    EXPECT_EQ(state.thread.possibleSubmission, true);
    EXPECT_EQ(state.thread.accountContextID, account.id);

    finish(*record->processID);
    // No polling here: the process has gone, so its whole output is already in the run folder.
    state = observed(target, account);
    EXPECT_EQ(state.phase, Phase::completed);
    EXPECT_EQ(state.finalResponse, "All done.");
    EXPECT_EQ(state.thread.possibleSubmission, false);

    // The stream named its session; the next run resumes it.
    std::filesystem::remove(release);
    // As a message "-p" looks like an option. It has to arrive last, behind the separator, and not
    // among the options.
    deliver(target, account, "-p", uuid(51));
    EXPECT_EQ(argv(startNumber(AgentProduct::claudeCode, 2)),
              (std::vector<std::string>{"--print", "--verbose", "--output-format", "stream-json", "--resume",
                                        sessionID, "--", "-p"}));
    // Ends the second child too, so that no fake tool is left waiting for its release file when
    // the test is over.
    finish(*runRecord(AgentProduct::claudeCode, uuid(51))->processID);
}

TEST_F(NativeRunTest, ACodexRunResumesItsThreadWithTheAccountsHomeAndTheMessageAfterTheOptions) {
    AccountContext account = cliAccount(AgentProduct::codex);
    // Set to a home other than the account's, so that the check on codexHome at the second start
    // can tell a replaced value from an inherited one.
    environment["CODEX_HOME"] = base + "/another-home";
    // The opening names the thread that the second run must resume. The closing only completes the
    // turn and carries no answer, so the test checks the phase and no final response.
    script(R"({"type":"thread.started","thread_id":")" + sessionID +
               "\"}\n"
               R"({"type":"turn.started"})"
               "\n",
           R"({"type":"turn.completed"})"
           "\n");
    startAdapter(AgentProduct::codex, {account}, {.usage = usageReader(), .evidence = noOtherWriter()});
    const WorkTarget target = reserve(account);

    deliver(target, account, "First.", uuid(50));
    // Both -c settings, the login method and the model provider, must stand before the separator;
    // the resumed run below has to repeat them.
    EXPECT_EQ(argv(startNumber(AgentProduct::codex, 1)),
              (std::vector<std::string>{"exec", "--json", "-c", R"(forced_login_method="chatgpt")", "-c",
                                        R"(model_provider="openai")", "--", "First."}));
    const int firstPid = *runRecord(AgentProduct::codex, uuid(50))->processID;
    // The thread becomes known from the tool's first output line, which may arrive after deliver
    // has returned.
    EXPECT_TRUE(eventually([&] { return observed(target, account).thread.known; }));
    finish(firstPid);
    EXPECT_EQ(observed(target, account).phase, Phase::completed);

    std::filesystem::remove(release);
    // This message has the form of a command-line option. It must reach the tool as a single
    // argument after "--", where it is only text.
    const std::string hostile = "--dangerously-bypass-approvals-and-sandbox";
    deliver(target, account, hostile, uuid(51));
    const nlohmann::json second = startNumber(AgentProduct::codex, 2);
    // A resumed run puts the subcommand and the thread id ahead of the options and keeps the
    // message last.
    EXPECT_EQ(argv(second), (std::vector<std::string>{"exec", "resume", sessionID, "--json", "-c",
                                                      R"(forced_login_method="chatgpt")", "-c",
                                                      R"(model_provider="openai")", "--", hostile}));
    EXPECT_EQ(second.at("codexHome"), dataRoot) << "the account's home replaces the inherited one";
    finish(*runRecord(AgentProduct::codex, uuid(51))->processID);
}

// The age of the reading is checked again after the run's files are written, so an expired one
// leaves a record behind, marked as never sent.
TEST_F(NativeRunTest, AnAllowanceOlderThanAMinuteAtTheStartLeavesAProvenUnsentIntent) {
    const AccountContext account = cliAccount(AgentProduct::codex);
    script("", "");
    startAdapter(AgentProduct::codex, {account}, {.usage = usageReader()});
    const WorkTarget target = reserve(account);

    // The routing engine admits the reading at its observation; the adapter starts 61 s later.
    adapterClock.advance(61);
    // Only adapterClock was moved. The reading is dated by clock, which stands still, so the
    // adapter sees it as 61 s old.
    EXPECT_EQ(refusalOf(adapter->deliver(target, account, "Go.", uuid(50))),
              "Native admission expired before launch");
    // A record with provenUnsent and no process id says that the intent was written but no process
    // came of it, which is why the session may go on to another run.
    const auto record = runRecord(AgentProduct::codex, uuid(50));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->provenUnsent, true);
    EXPECT_FALSE(record->processID);
    // file_size throws for a missing file, so this also shows that both output files had been
    // created before the refusal.
    for (const char* name : {"stdout.jsonl", "stderr.log"})
        EXPECT_EQ(std::filesystem::file_size(runFolder(AgentProduct::codex, uuid(50)) / name), 0u) << name;
    EXPECT_TRUE(starts(AgentProduct::codex).empty());
    // Idle, not running or uncertain: the refused intent does not block the session.
    EXPECT_EQ(observed(target, account).phase, Phase::idle);

    // At exactly 60 s the start is still allowed.
    adapterClock.set(clock.now().advanced(60));
    // 60 s passes and 61 s does not, so the limit is inclusive. A new run id is needed, since the
    // intent of run 50 is already on disk.
    EXPECT_EQ(refusalOf(adapter->deliver(target, account, "Go.", uuid(51))), "");
    finish(*runRecord(AgentProduct::codex, uuid(51))->processID);
}

// Two different rules refuse the same id: while the process lives the earlier run has to be
// settled first, and after its end the intent on disk still blocks a replay.
TEST_F(NativeRunTest, ARunIdIsNeverStartedTwice) {
    const AccountContext account = cliAccount(AgentProduct::claudeCode);
    script(claudeOpening(), claudeResult("Done."));
    startAdapter(AgentProduct::claudeCode, {account}, {.usage = usageReader(), .evidence = noOtherWriter()});
    const WorkTarget target = reserve(account);

    deliver(target, account, "Once.", uuid(50));
    const int pid = *runRecord(AgentProduct::claudeCode, uuid(50))->processID;
    EXPECT_EQ(refusalOf(adapter->deliver(target, account, "Once.", uuid(50))),
              "Reconcile the previous native process first");
    finish(pid);
    EXPECT_EQ(refusalOf(adapter->deliver(target, account, "Once.", uuid(50))),
              "Native run intent already exists; never replay");
    // Three deliveries, one logged start: neither refusal reached the tool.
    EXPECT_EQ(starts(AgentProduct::claudeCode).size(), 1u);
}

// Unlike an expired reading, these three refusals come early enough that no run folder exists
// afterwards.
TEST_F(NativeRunTest, LaunchRefusalsBeforeAnythingIsWritten) {
    const AccountContext account = cliAccount(AgentProduct::codex);
    // A session that already holds the most runs.
    const NativeSessionReference reference{AgentProduct::codex, AgentExecutionSurface::cli, account.id,
                                           uuid(41)};
    // The target repeats the account's own executable, home, owner and id, so a mismatch between
    // the two does not explain the refusal.
    NativeSessionRecord full{.reference = reference,
                             .target = {.thread = ConversationRef(reference),
                                        .name = "Codex CLI",
                                        .executable = account.executable,
                                        .codexHome = account.dataRoot,
                                        .owner = account.owner,
                                        .workspace = workspace,
                                        .accountContextID = account.id,
                                        .product = AgentProduct::codex},
                             .account = account};
    // Ids from 2000 upwards stay clear of the runs 50 to 52 delivered below.
    for (unsigned n = 0; n < NativeCLIAdapter::maximumRuns; ++n)
        full.runIDs.push_back(uuid(2000 + n));
    plantSessions(AgentProduct::codex, {full});

    NativeCLIAdapter::Checks checks{.usage = usageReader()};
    // Pauses the adapter while the delivery waits for the usage reading.
    bool pauseWhileReading = false;
    // The flag is captured by reference and read at each call, so the test can switch the pause on
    // after the adapter has started.
    checks.usage = std::make_shared<testing::ScriptedUsage>(
        [this, &pauseWhileReading](AccountContext) -> asio::awaitable<WorkAllowance> {
            // Pausing from inside the reading places the change between the delivery's first check
            // and its last one before the launch.
            if (pauseWhileReading)
                co_await adapter->setPaused(true);
            co_return fresh(clock.now());
        });
    startAdapter(AgentProduct::codex, {account}, std::move(checks));
    const WorkTarget target = reserve(account);

    EXPECT_EQ(refusalOf(adapter->deliver(full.target, account, "Go.", uuid(50))),
              "Native CLI ownership changed");
    pauseWhileReading = true;
    // This delivery began unpaused and is stopped by the later check, after the reading has
    // returned.
    EXPECT_EQ(refusalOf(adapter->deliver(target, account, "Go.", uuid(51))),
              "Native CLI dispatch gate closed");
    // The pause set during the previous delivery is still in force, so this one is turned away at
    // the outset, with a different message.
    EXPECT_EQ(refusalOf(adapter->deliver(target, account, "Go.", uuid(52))),
              "Native CLI delivery is paused or unqualified");
    for (unsigned n : {50u, 51u, 52u})
        EXPECT_FALSE(std::filesystem::exists(runFolder(AgentProduct::codex, uuid(n))));
    EXPECT_TRUE(starts(AgentProduct::codex).empty());
}

TEST_F(NativeRunTest, LaunchReturnsAtOnceAndTheEndedToolIsReaped) {
    const AccountContext account = cliAccount(AgentProduct::claudeCode);
    script(claudeOpening(), claudeResult("Done."));
    startAdapter(AgentProduct::claudeCode, {account}, {.usage = usageReader()});
    const WorkTarget target = reserve(account);

    // Returns although the tool cannot end before the release file exists, so the launch does not
    // wait for the run.
    deliver(target, account, "Go.", uuid(50));
    const int pid = *runRecord(AgentProduct::claudeCode, uuid(50))->processID;
    EXPECT_FALSE(processGone(pid)) << "the tool waits for its release file";
    // Written directly instead of through finish, because the disappearance of the pid is the very
    // thing checked next.
    std::ofstream(release) << "go";
    // An ended child keeps its pid until its parent has waited for it, so the pid vanishes only if
    // the adapter collects the exit.
    EXPECT_TRUE(eventually([&] { return processGone(pid); })) << "no zombie is left";
}

// The result line comes after more output than the limit allows, so phase and answer are right
// only if reading goes on past it.
TEST_F(NativeRunTest, AnOutputLongerThanTheStreamLimitIsFoldedAsItGrows) {
    const AccountContext account = cliAccount(AgentProduct::claudeCode);
    // More than 5 MiB of tool output events before the result.
    std::string opening = claudeOpening();
    const std::string event = R"({"type":"user","session_id":")" + sessionID + R"(","tool_output":")" +
                              std::string(64 * 1024, 'x') + "\"}\n";
    // The bound is 5242881 bytes. Each event is slightly longer than 65536 bytes, so about 80 of
    // them are appended.
    while (opening.size() < 5 * 1024 * 1024 + 1)
        opening += event;
    script(opening, claudeResult("Long work done."));
    startAdapter(AgentProduct::claudeCode, {account}, {.usage = usageReader()});
    // The second session never runs. It is there to show that a long output in one does not remove
    // its neighbour from the list.
    const WorkTarget target = reserve(account, 40);
    const WorkTarget other = reserve(account, 41);

    deliver(target, account, "Go long.", uuid(50));
    const int pid = *runRecord(AgentProduct::claudeCode, uuid(50))->processID;
    ASSERT_TRUE(eventually([&] { return observed(target, account).thread.known; }));
    finish(pid);
    const CodexWorkState state = observed(target, account);
    EXPECT_EQ(state.phase, Phase::completed);
    EXPECT_EQ(state.finalResponse, "Long work done.");

    const std::vector<CodexWorkState> listed = run(io, adapter->sessions(account));
    ASSERT_EQ(listed.size(), 2u) << "the account's other sessions are still listed";
    // Picks the other session by its thread id, so the test does not depend on the order of the
    // list.
    EXPECT_EQ(listed[0].thread.id == other.thread ? listed[0].phase : listed[1].phase, Phase::idle);
}

} // namespace
} // namespace corvane::nativeRunTests
