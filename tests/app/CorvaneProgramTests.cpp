// The built application, started as a user would start it on a machine without a display, and
// driven by the built hook tool.
#include "app/presentation/ActivityFilter.hpp"
#include "app/presentation/UnifiedActivity.hpp"
#include "domain/approval/ActivityEntry.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "domain/hook/HookFrame.hpp"
#include "domain/hook/HookRequest.hpp"
#include "networking/control/WorkerClient.hpp"
#include "networking/hook/HookClient.hpp"
#include "networking/socket/LocalSocket.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileLock.hpp"
#include "platform/process/FileLockHolder.hpp"
#include "platform/process/ProcessRecord.hpp"
#include "storage/ActivityLog.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/app/CorvaneUser.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/ProcessState.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane::corvaneProgramTests {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::allowLine;
using testing::bashRequest;
using testing::CorvaneUser;
using testing::modeOf;
using testing::ProgramRun;

ProgramRun terminate(testing::StartedProgram& program) {
    program.signal(SIGTERM);
    return program.wait(testing::hangLimit());
}

TEST(CorvaneProgram, AnswersClaudeCodeAfterTheCountdownOnceAndShutsDownInOrder) {
    CorvaneUser user(R"({"countdownSeconds":2})");
    const auto application = user.startApplication("first");
    const AppPaths paths = user.paths();

    EXPECT_EQ(modeOf(paths.run()), 0700u);
    for (const auto& file : {paths.hookSocket(), paths.run() / "hook-v2.lock", paths.instanceLock()})
        EXPECT_EQ(modeOf(file), 0600u) << file;

    const ProgramRun answered = user.askForBash();
    EXPECT_EQ(answered.standardOutput, allowLine);
    EXPECT_GE(answered.duration, 1900ms); // the countdown ran
    const auto entries = user.activity(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, ActivityEntry::Outcome(outcome::Approved{}));
    EXPECT_EQ(entries[0].summary, "Bash: ls");

    // A second start hands over to the first, which brings its dashboard forward, and ends
    // without a word; the first keeps answering.
    testing::eventually([&] { return std::filesystem::exists(paths.controlSocket()); });
    const ProgramRun second = user.run("corvane", "second", {});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.standardError, "");
    EXPECT_TRUE(application->running());
    EXPECT_EQ(user.run("corvane-hook", "hook", {"--self-test"}).status, 0);

    // The shutdown waits at most 5 s for the hook socket's and 5 s for the control socket's
    // clients; with nothing in flight it is quick.
    const auto asked = std::chrono::steady_clock::now();
    const ProgramRun ended = terminate(*application);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    EXPECT_FALSE(ended.timedOut);
    EXPECT_EQ(ended.status, 0) << ended.standardError;
    EXPECT_FALSE(std::filesystem::exists(paths.hookSocket()));
    EXPECT_TRUE(std::filesystem::exists(paths.run() / "hook-v2.lock"));
    EXPECT_TRUE(std::filesystem::exists(paths.instanceLock()));
}

// What the activity log keeps of the commands it approved. A command of four lines whose third
// removes a file: the summary is its first line alone, and beside it the log keeps the whole
// command and how many lines the summary leaves out. A command whose bare carriage return would
// hide the rest of its line in a terminal: the same, the carriage return kept; its summary keeps
// the NUL and the ESC before it as the agent sent them. A command of one line is recorded as it
// always was, with nothing beside its summary. The log reads back what it holds, and the Activity
// page's search finds a command by a line that its summary leaves out.
TEST(CorvaneProgram, RecordsTheWholeCommandBesideTheSummaryOfWhatItApproved) {
    CorvaneUser user(R"({"countdownSeconds":2})");
    const auto application = user.startApplication("app");
    const auto ask = [&](const std::string& command) {
        nlohmann::json request = nlohmann::json::parse(bashRequest);
        request["tool_input"]["command"] = command;
        return user.run("corvane-hook", "hook", {"--corvane-hook-v2", "--agent", "claude"}, request.dump());
    };
    const std::string fourLines =
        "echo line1 > out.txt\necho line2 >> out.txt\nrm -f important-file.txt\necho done";
    const std::string hidden = "printf '\0' \x1b[8m\rrm -f important-file.txt"s;
    EXPECT_EQ(ask(fourLines).standardOutput, allowLine);
    EXPECT_EQ(ask(hidden).standardOutput, allowLine);
    EXPECT_EQ(user.askForBash().standardOutput, allowLine);

    const std::vector<ActivityEntry> entries = user.activity(3);
    ASSERT_EQ(entries.size(), 3u);
    std::ifstream file(user.paths().activityLog());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].ends_with(R"("wholeCommand":{"text":"echo line1 > out.txt\necho line2 >> out.txt\n)"
                                   R"(rm -f important-file.txt\necho done","moreLines":3}})"))
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with(
        R"("wholeCommand":{"text":"printf '\u0000' \u001b[8m\rrm -f important-file.txt","moreLines":1}})"))
        << lines[1];
    EXPECT_EQ(lines[2].find("wholeCommand"), std::string::npos) << lines[2];

    const std::vector<ActivityEntry> read = ActivityLog::standard(user.paths()).load(200);
    EXPECT_EQ(read, entries);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].summary, "Bash: echo line1 > out.txt");
    EXPECT_EQ(read[0].wholeCommand, (WholeCommand{.text = fourLines, .moreLines = 3}));
    EXPECT_EQ(read[1].summary, "Bash: printf '\0' \x1b[8m"s);
    EXPECT_EQ(read[1].wholeCommand, (WholeCommand{.text = hidden, .moreLines = 1}));
    EXPECT_EQ(read[2].summary, "Bash: ls");
    EXPECT_FALSE(read[2].wholeCommand);

    // The Activity page's search finds both commands by the line that their summaries leave out.
    const std::vector<UnifiedActivity> feed = UnifiedActivity::feed({}, read, {}, {}, std::nullopt);
    std::vector<std::string> found;
    for (const UnifiedActivity& item : ActivityFilter{.search = "Important"}.apply(feed, "en_US"))
        found.push_back(item.id);
    EXPECT_THAT(
        found, ::testing::UnorderedElementsAre("claude-" + read[0].id.text(), "claude-" + read[1].id.text()));
    EXPECT_EQ(terminate(*application).status, 0);
}

// The user's environment names a system bus that nobody serves: the program then finds no session
// manager and counts the desktop as the user's own, interactive one, as on a machine without
// logind, and it reports the desktop available.
TEST(CorvaneProgram, WithoutASystemBusTheDesktopCountsAsTheUsersOwnAndAvailable) {
    CorvaneUser user("{}");
    ASSERT_EQ(user.environment().at("DBUS_SYSTEM_BUS_ADDRESS"), user.absentSystemBus());
    ASSERT_FALSE(std::filesystem::exists(user.folder / "no-system-bus"));
    const auto application = user.startApplication("app");
    const nlohmann::json status = user.workerStatusWhen(
        [](const nlohmann::json& snapshot) {
            return snapshot.value("desktopAvailable", nlohmann::json()).is_boolean();
        },
        testing::hangLimit());
    EXPECT_EQ(status.value("desktopAvailable", nlohmann::json()), true) << status.dump();
    const ProgramRun ended = terminate(*application);
    EXPECT_EQ(ended.status, 0) << ended.standardError;
}

TEST(CorvaneProgram, LeavesRequestsToTheUserWhileAutomationIsPaused) {
    CorvaneUser user(R"({"countdownSeconds":2,"automationPaused":true})");
    const auto application = user.startApplication("first");

    const ProgramRun answered = user.askForBash();
    EXPECT_EQ(answered.status, 0);
    EXPECT_EQ(answered.standardOutput, "");
    const auto entries = user.activity(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, ActivityEntry::Outcome(outcome::LeftForYou{"Paused"}));

    // SIGINT ends it as SIGTERM does.
    application->signal(SIGINT);
    const ProgramRun ended = application->wait(testing::hangLimit());
    EXPECT_EQ(ended.status, 0) << ended.standardError;
}

// A hook waits for Corvane's decision no longer than its deadline, from its start, its reading of
// the input included. Corvane starts no countdown that would end after the deadline the request
// carries: the request is left to the user at once with why, and the hook says why in one line
// on standard error; nothing is recorded as answered elsewhere. Here the countdown of 5 s meets a
// deadline of 3 s, and one of 6 s of which the input took two seconds: the agent writes it, then
// finishes two seconds later, as a busy agent may.
TEST(CorvaneProgram, ACountdownThatWouldEndAfterTheHooksDeadlineIsNotStartedAndTheHookSaysWhy) {
    CorvaneUser user(R"({"countdownSeconds":5})");
    const auto application = user.startApplication("app");
    const ActivityEntry::Outcome tooLittleTime =
        outcome::LeftForYou{"The countdown would end after the hook's deadline"};
    const std::string line =
        "Corvane did not decide: its countdown would not end within the request's deadline.\n";

    const ProgramRun shortDeadline = user.run(
        "corvane-hook", "short", {"--corvane-hook-v2", "--agent", "claude", "--deadline", "3"}, bashRequest);
    EXPECT_EQ(shortDeadline.status, 0);
    EXPECT_EQ(shortDeadline.standardOutput, "");
    EXPECT_EQ(shortDeadline.standardError, line);

    std::filesystem::create_directories(user.folder / "late");
    testing::ProgramOptions options{{"--corvane-hook-v2", "--agent", "claude", "--deadline", "6"},
                                    user.environment(),
                                    bashRequest,
                                    testing::hangLimit()};
    options.holdInputOpen = true;
    testing::StartedProgram lateInput(testing::builtProgram("corvane-hook"), options, user.folder / "late");
    // Real time has to pass for the real hook: nothing else makes its input end late. The hook's
    // clock starts once it runs, so a busy machine can take up to a second and a half of the two
    // from it and still leave too little time for the countdown of 5 s and the half second it
    // keeps for the answer; the 4 s left after the input are ample for Corvane to say why.
    std::this_thread::sleep_for(2s);
    lateInput.closeInput();
    const ProgramRun late = lateInput.wait(testing::hangLimit());
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.standardOutput, "");
    EXPECT_EQ(late.standardError, line);

    const auto entries = user.activity(2);
    ASSERT_EQ(entries.size(), 2u);
    for (const ActivityEntry& entry : entries) {
        EXPECT_EQ(entry.outcome, tooLittleTime);
        EXPECT_EQ(entry.summary, "Bash: ls");
    }
    EXPECT_EQ(terminate(*application).status, 0);
}

// A request for `echo <number>`, as a hook of the current version sends it, or an older one that
// sends no receipt.
HookRequest echoRequest(int number, bool sendsReceipt = true) {
    std::string input = bashRequest;
    input.replace(input.find(R"("ls")"), 4, "\"echo " + std::to_string(number) + "\"");
    HookRequest request(platform::randomUuid(), Agent::claudeCode, HookPayload::parse(input), HookContext(),
                        118);
    if (sendsReceipt)
        request.sendsReceipt = true;
    return request;
}

// A connection to the running Corvane's hook socket with the request sent and its acknowledgement
// read, as a hook has it while it waits for the decision. A connection turned away unread, while
// every place is taken, is made again, as the hook does.
platform::FileDescriptor acknowledged(const CorvaneUser& user, const HookRequest& request) {
    for (;;) {
        platform::FileDescriptor connection =
            connectLocalSocket(user.paths().hookSocket(), testing::hangDeadline());
        SocketFraming::writeFrame(json::encodeText(request), connection, hookframe::maximumBytes);
        if (closedUnread(connection, testing::hangDeadline()))
            continue;
        const std::string ack =
            SocketFraming::readFrame(connection, hookframe::maximumBytes, testing::hangDeadline());
        EXPECT_EQ(json::decodeText<HookFrame>(ack), HookFrame(hookframe::Ack{request.id}));
        return connection;
    }
}

// Once Corvane has acknowledged a request it is recorded, whatever becomes of the connection. A
// client that goes as soon as it has read the acknowledgement, again and again, leaves a record of
// every request, as answered elsewhere. The real hook whose deadline passes while it reads its input,
// which had ended, says so in one line, and every such request is recorded as left to the user
// for that.
TEST(CorvaneProgram, EveryAcknowledgedRequestIsRecordedWhateverBecomesOfItsConnection) {
    CorvaneUser user(R"({"countdownSeconds":5})");
    const auto application = user.startApplication("app");
    constexpr int hurried = 30;
    for (int number = 0; number < hurried; ++number)
        acknowledged(user, echoRequest(number)); // and closed at once
    constexpr int late = 10;
    for (int run = 0; run < late; ++run) {
        const ProgramRun hook =
            user.run("corvane-hook", "late-" + std::to_string(run),
                     {"--corvane-hook-v2", "--agent", "claude", "--deadline", "1e-6"}, bashRequest);
        EXPECT_EQ(hook.status, 0);
        EXPECT_EQ(hook.standardOutput, "");
        EXPECT_EQ(
            hook.standardError,
            "Corvane did not decide: the request's deadline passed before the hook had read its input.\n");
    }

    const auto entries = user.activity(hurried + late);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(hurried + late));
    std::set<std::string> echoes;
    int readLate = 0;
    for (const ActivityEntry& entry : entries) {
        if (entry.summary == "Bash: ls") {
            ++readLate;
            EXPECT_EQ(entry.outcome,
                      ActivityEntry::Outcome(outcome::LeftForYou{"The hook's deadline passed"}));
        } else {
            echoes.insert(entry.summary);
            EXPECT_EQ(entry.outcome, ActivityEntry::Outcome(outcome::AnsweredElsewhere{})) << entry.summary;
        }
    }
    EXPECT_EQ(echoes.size(), static_cast<std::size_t>(hurried));
    EXPECT_EQ(readLate, late);
    EXPECT_EQ(terminate(*application).status, 0);
}

// The record says what the agent got. A hook stopped while it waits for Corvane's word (as Ctrl-Z
// stops the agent's process group) and continued only after its deadline passes nothing on:
// Corvane, told nothing of the answer it sent by a moment after the deadline, records the prompt
// as left to the user, not as approved. An older hook, which says nothing of what it got, has its
// prompt recorded as approved as soon as the answer is sent, while it still holds the connection.
TEST(CorvaneProgram, AnAllowThatAStoppedHookNeverPassesOnIsNotRecordedAsApproved) {
    CorvaneUser user(R"({"countdownSeconds":3})");
    const auto application = user.startApplication("app");
    std::filesystem::create_directories(user.folder / "stopped");
    testing::StartedProgram hook(
        testing::builtProgram("corvane-hook"),
        testing::ProgramOptions{{"--corvane-hook-v2", "--agent", "claude", "--deadline", "5"},
                                user.environment(),
                                bashRequest,
                                testing::hangLimit()},
        user.folder / "stopped");
    // Stopped once it has sent its request and waits on the socket, well before the countdown ends.
    ASSERT_TRUE(testing::eventually([&] { return testing::readingLocalSocket(hook.pid()); }, 1ms));
    hook.signal(SIGSTOP);
    const auto entries = user.activity(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, ActivityEntry::Outcome(outcome::LeftForYou{
                                      "The hook's deadline passed before the answer was delivered"}));
    hook.signal(SIGCONT);
    const ProgramRun stopped = hook.wait(testing::hangLimit());
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(stopped.standardOutput, "");

    const HookRequest older = echoRequest(1, false);
    const platform::FileDescriptor connection = acknowledged(user, older);
    const std::string answer =
        SocketFraming::readFrame(connection, hookframe::maximumBytes, testing::hangDeadline());
    EXPECT_EQ(json::decodeText<HookFrame>(answer),
              HookFrame(hookframe::Decision{older.id, HookDecision::allow}));
    const auto both = user.activity(2);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].summary, "Bash: echo 1");
    EXPECT_EQ(both[1].outcome, ActivityEntry::Outcome(outcome::Approved{}));
    EXPECT_EQ(terminate(*application).status, 0);
}

// A burst as agents make it: 200 prompts from 8 agents at once through the hook socket, each
// answered at once because automation is paused, with the dashboard open as at a first start.
// Every prompt is in the log soon after the last answer, one whole line each, and each agent's
// prompts in the order they finished.
TEST(CorvaneProgram, RecordsABurstOfPromptsInTheLogInTheOrderTheyFinished) {
    CorvaneUser user(R"({"countdownSeconds":2,"automationPaused":true})");
    const auto application = user.startApplication("first");
    constexpr int prompts = 200;
    constexpr int agents = 8;

    // Agent n asks for prompts n, n + 8, n + 16, ..., each once the one before was answered.
    std::atomic<int> answered = 0;
    std::vector<std::thread> sessions;
    for (int agent = 0; agent < agents; ++agent) {
        sessions.emplace_back([&, agent] {
            for (int number = agent; number < prompts; number += agents) {
                if (HookClient::request(echoRequest(number), user.paths().hookSocket(), 5))
                    ++answered;
            }
        });
    }
    for (std::thread& session : sessions)
        session.join();
    EXPECT_EQ(answered, prompts);

    // How soon the records follow the answers is the burst benchmark's to measure: a sanitizer
    // build on a busy machine gives no honest bound here.
    const std::vector<ActivityEntry> entries = user.activity(prompts);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(prompts));
    std::ifstream file(user.paths().activityLog());
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::ranges::count(bytes, '\n'), prompts);
    std::vector<std::vector<int>> byAgent(agents);
    for (const ActivityEntry& entry : entries) {
        ASSERT_TRUE(entry.summary.starts_with("Bash: echo ")) << entry.summary;
        const int number = std::stoi(entry.summary.substr(std::string_view("Bash: echo ").size()));
        byAgent[static_cast<std::size_t>(number % agents)].push_back(number);
    }
    for (int agent = 0; agent < agents; ++agent) {
        std::vector<int> expected;
        for (int number = agent; number < prompts; number += agents)
            expected.push_back(number);
        EXPECT_EQ(byAgent[static_cast<std::size_t>(agent)], expected) << "agent " << agent;
    }
}

// The program installed in another folder (as `make install` puts it beside the built one) is
// another file of the same name: started while the built one runs, it has the running one bring
// its dashboard forward and ends without a word; as a headless client it is told which copy takes
// automation commands, and sends none.
TEST(CorvaneProgram, ACopyInstalledElsewhereBringsTheDashboardForwardAndSendsNoCommand) {
    CorvaneUser user(R"({"countdownSeconds":2})");
    const auto application = user.startApplication("first");
    const AppPaths paths = user.paths();
    ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(paths.controlSocket()); }));
    const std::filesystem::path installed = user.folder / "installed" / "bin" / "corvane";
    std::filesystem::create_directories(installed.parent_path());
    std::filesystem::copy_file(testing::builtProgram("corvane"), installed);
    const auto runInstalled = [&](const std::string& scratch, std::vector<std::string> arguments) {
        std::filesystem::create_directories(user.folder / scratch);
        return testing::runProgram(
            installed,
            testing::ProgramOptions{std::move(arguments), user.environment(), "", testing::hangLimit()},
            user.folder / scratch);
    };

    const ProgramRun second = runInstalled("second", {});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.standardError, "");
    EXPECT_TRUE(application->running());

    const ProgramRun stop = runInstalled("stop", {"--worker-stop"});
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(stop.standardError, std::string(WorkerClient::otherCopyText) + "\n");
    EXPECT_EQ(stop.standardOutput, "");
    EXPECT_EQ(user.workerStatus().value("configuration", nlohmann::json::object()).value("stopped", false),
              false)
        << "the running copy stopped";

    const ProgramRun ended = terminate(*application);
    EXPECT_EQ(ended.status, 0) << ended.standardError;
}

TEST(CorvaneProgram, ASecondStartThatCannotReachTheRunningCopySaysItIsAlreadyRunning) {
    CorvaneUser user("{}");
    const AppPaths paths = user.paths();
    // Something holds the single-instance lock but serves no control socket.
    std::filesystem::create_directories(paths.run());
    for (std::filesystem::path folder = paths.run(); folder != user.paths().root().parent_path();
         folder = folder.parent_path())
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const auto lock = platform::FileLock::tryAcquire(paths.instanceLock());
    ASSERT_TRUE(lock);

    const ProgramRun second = user.run("corvane", "second", {});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.standardError,
              "Corvane is already running\nAnother copy is answering prompts. Two copies "
              "would answer the same prompt twice, so this one will quit.\n");
}

// A prompt sent in the first moments of a launch, on a history of long entries, is answered: the
// hook socket is served without waiting for the history to be read and shown (the dashboard
// opens at an ordinary launch), and the hook waits for the socket of a Corvane that is starting.
TEST(CorvaneProgram, APromptSentWhileCorvaneStartsOnAHistoryOfLongEntriesIsAnswered) {
    CorvaneUser user(R"({"countdownSeconds":2,"automationPaused":false})");
    const AppPaths paths = user.paths();
    // As many entries as the history shows, each with a summary of 58 KB.
    std::vector<ActivityEntry> history;
    for (int number = 0; number < 200; ++number) {
        history.push_back(ActivityEntry{.id = platform::randomUuid(),
                                        .date = Date{700000000.0 + number},
                                        .agent = Agent::claudeCode,
                                        .channel = Channel::hook,
                                        .label = "Terminal · app",
                                        .summary = "Bash: " + std::string(58 * 1024, 'x'),
                                        .family = PromptFamily::command,
                                        .outcome = outcome::Approved{},
                                        .waited = 1});
    }
    std::filesystem::create_directories(paths.root());
    std::filesystem::permissions(paths.root(), std::filesystem::perms::owner_all);
    ActivityLog::standard(paths).append(history);

    std::filesystem::create_directories(user.folder / "app");
    testing::StartedProgram application(testing::builtProgram("corvane"),
                                        {{}, user.environment(), std::string()}, user.folder / "app");
    // The prompt comes once the application holds its instance lock: it is starting.
    ASSERT_TRUE(testing::eventually([&] {
        return platform::fileLockHolder(paths.instanceLock()) == std::optional<pid_t>(application.pid());
    }));
    const ProgramRun answered = user.askForBash();
    EXPECT_EQ(answered.standardOutput, allowLine);
    const auto entries = user.activity(201);
    ASSERT_EQ(entries.size(), 201u);
    EXPECT_EQ(entries.back().summary, "Bash: ls");
    EXPECT_EQ(terminate(application).status, 0);
}

// A launch of corvane held where its interface toolkit begins: Qt reads its logging rules from a
// pipe, and waits there until the test lets it go on. Everything the program does before that is
// done, and nothing after it: there is no hook socket yet.
class HeldLaunch {
public:
    HeldLaunch(CorvaneUser& user, const std::string& scratch) {
        const std::filesystem::path rules = user.folder / "logging-rules";
        EXPECT_EQ(::mkfifo(rules.c_str(), 0600), 0);
        user.extraVariables["QT_LOGGING_CONF"] = rules.string();
        std::filesystem::create_directories(user.folder / scratch);
        program_ = std::make_unique<testing::StartedProgram>(
            testing::builtProgram("corvane"), testing::ProgramOptions{{}, user.environment(), std::string()},
            user.folder / scratch);
        // The pipe opens for writing once the program has opened it to read.
        EXPECT_TRUE(testing::eventually([&] {
            writer_ = ::open(rules.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer_ >= 0;
        })) << "corvane never read its logging rules";
    }
    ~HeldLaunch() { letGo(); }
    HeldLaunch(const HeldLaunch&) = delete;
    HeldLaunch& operator=(const HeldLaunch&) = delete;

    testing::StartedProgram& program() { return *program_; }

    // The rules end without a word, and the program starts on.
    void letGo() {
        if (writer_ >= 0)
            ::close(std::exchange(writer_, -1));
    }

private:
    std::unique_ptr<testing::StartedProgram> program_;
    int writer_ = -1;
};

// The instance lock is the first thing a launch takes: a prompt sent before even the interface is
// up waits for the hook socket and is answered.
TEST(CorvaneProgram, APromptSentBeforeTheInterfaceIsUpIsAnsweredOnceTheSocketIsServed) {
    CorvaneUser user(R"({"countdownSeconds":1,"automationPaused":false})");
    HeldLaunch launch(user, "app");
    std::filesystem::create_directories(user.folder / "hook");
    testing::StartedProgram hook(
        testing::builtProgram("corvane-hook"),
        testing::ProgramOptions{{"--corvane-hook-v2", "--agent", "claude"}, user.environment(), bashRequest},
        user.folder / "hook");
    // Let go once the hook has found no socket and waits to look again, or has given up.
    ASSERT_TRUE(testing::eventually(
        [&] { return testing::pausing(hook.pid()) || testing::endedUnreaped(hook.pid()); }));
    launch.letGo();
    const ProgramRun answered = hook.wait(testing::hangLimit());
    EXPECT_EQ(answered.standardOutput, allowLine);
    EXPECT_EQ(answered.standardError, "");
    EXPECT_EQ(user.activity(1).size(), 1u);
    EXPECT_EQ(terminate(launch.program()).status, 0);
}

// A hook that gives up on a launch stopped before it served its socket says why, in one line on
// standard error.
TEST(CorvaneProgram, AHookThatGivesUpOnAStoppedLaunchSaysWhyOnStandardError) {
    CorvaneUser user("{}");
    HeldLaunch launch(user, "app");
    launch.program().signal(SIGSTOP);
    const ProgramRun run = user.run(
        "corvane-hook", "hook", {"--corvane-hook-v2", "--agent", "claude", "--deadline", "1"}, bashRequest);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError,
              "Corvane did not answer: it was still starting when the request's deadline passed.\n");
    launch.program().signal(SIGCONT);
}

// A hook against a Corvane stopped after its start (the connection is taken by the kernel, but
// nobody reads it) gives up after the wait for the acknowledgement and says why in one line on
// standard error; once Corvane runs again, it reads the request and records it as answered
// elsewhere, where the agent asked the user.
TEST(CorvaneProgram, AHookThatGivesUpOnAStoppedCorvaneSaysWhyAndTheRequestIsRecordedOnceItRuns) {
    CorvaneUser user(R"({"countdownSeconds":1})");
    const auto application = user.startApplication("app");
    application->signal(SIGSTOP);
    ASSERT_TRUE(testing::eventually([&] {
        const auto record = platform::processRecord(application->pid());
        return record && record->state == 'T';
    }));
    const ProgramRun run = user.askForBash();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError,
              "Corvane did not answer: it did not acknowledge the request within 1.5 seconds, "
              "and its process is stopped.\n");
    application->signal(SIGCONT);

    const auto entries = user.activity(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, ActivityEntry::Outcome(outcome::AnsweredElsewhere{}));
    EXPECT_EQ(entries[0].summary, "Bash: ls");
    EXPECT_EQ(terminate(*application).status, 0);
}

} // namespace
} // namespace corvane::corvaneProgramTests
