// The built application under faults of the machine: preferences that cannot be saved, a quit
// while prompts count down, more prompts at once than the hook server serves, a disk that fills
// up while the activity log or the continuation journal is written, a journal that is no longer a
// file, a journal or legacy log whose content cannot be used, and a journal compaction killed
// before its rename.
#include "domain/core/Error.hpp"
#include "domain/hook/HookFrame.hpp"
#include "hook/HookArguments.hpp"
#include "networking/hook/HookServer.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/ActivityLog.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/app/CodexHistory.hpp"
#include "tests/app/CorvaneUser.hpp"
#include "tests/networking/hook/HookTestSupport.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/Patience.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::corvaneProgramFaultTests {
namespace {

using namespace std::chrono_literals;
using testing::allowLine;
using testing::CorvaneUser;
using testing::ProgramRun;
using testing::StartedProgram;

std::string bashRequest(const std::string& command) {
    return R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/work/app","tool_name":"Bash",)"
           R"("tool_input":{"command":")" +
           command + R"("}})";
}

// The request the hook tool sends for the Bash command, from a terminal that sets none of the
// variables the hook reads, with the longest deadline a hook accepts.
HookRequest bashHookRequest(const std::string& command) {
    return HookRequest(platform::randomUuid(), Agent::claudeCode, HookPayload::parse(bashRequest(command)),
                       HookContext::fromEnvironment({}, std::nullopt), hook::maximumClaudeDeadline);
}

// Prompts for "echo 0", "echo 1", ... that take every place the hook server has, sent one after
// another as the hook tool sends them. The application acknowledges a request once it has read
// it, and each one is waited for: the application holds every one of them when this returns.
std::vector<std::unique_ptr<testing::RawClient>> promptsInEveryPlace(const CorvaneUser& user) {
    std::vector<std::unique_ptr<testing::RawClient>> prompts;
    for (int number = 0; number < HookServer::maximumInFlight; ++number) {
        const HookRequest request = bashHookRequest("echo " + std::to_string(number));
        prompts.push_back(std::make_unique<testing::RawClient>(user.paths().hookSocket()));
        EXPECT_TRUE(prompts.back()->send(request));
        EXPECT_EQ(prompts.back()->receive(), testing::ackText(request.id));
    }
    return prompts;
}

// Whether the prompt's answer, once it comes, is an approval. A connection the application closes
// without a decision is none: the hook tool then prints nothing, and the agent asks the user.
bool approved(testing::RawClient& prompt) {
    try {
        const auto frame = json::decodeText<HookFrame>(prompt.receive());
        const auto* decision = std::get_if<hookframe::Decision>(&frame);
        return decision != nullptr && decision->decision == HookDecision::allow;
    } catch (const Error&) {
        return false;
    }
}

ProgramRun quit(StartedProgram& application) {
    application.signal(SIGTERM);
    return application.wait(testing::hangLimit());
}

// The connected sockets a process holds on a local socket it listens on, from the kernel's table
// of them. The application binds its sockets through its folder's descriptor, so the table names
// them by that route: the socket is known by its file name among the process's own sockets.
int connectionsTo(pid_t process, const std::filesystem::path& socket) {
    std::set<std::string> held;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd")) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        if (!unreadable && target.starts_with("socket:[") && target.ends_with("]"))
            held.insert(target.substr(8, target.size() - 9));
    }
    std::ifstream table("/proc/net/unix");
    int connected = 0;
    for (std::string line; std::getline(table, line);) {
        // "Num RefCount Protocol Flags Type St Inode Path": state 03 is a connected socket.
        std::istringstream fields(line);
        std::string number, references, protocol, flags, type, state, inode, path;
        fields >> number >> references >> protocol >> flags >> type >> state >> inode >> path;
        if (state == "03" && held.contains(inode) &&
            std::filesystem::path(path).filename() == socket.filename())
            ++connected;
    }
    return connected;
}

TEST(CorvaneProgramFaults, APauseOrResumeThatCannotBeSavedIsNotReportedAsSaved) {
    const struct {
        std::string settings;
        std::string command;
    } cases[] = {
        {R"({"countdownSeconds":60,"automationPaused":false})", "--worker-stop"},
        {R"({"countdownSeconds":60,"automationPaused":true})", "--worker-resume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        CorvaneUser user(c.settings);
        const auto application = user.startApplication("app");
        // The preferences file becomes a folder: nothing can be saved any more.
        const auto preferences = user.folder / "config" / "Corvane" / "defaults.json";
        std::filesystem::remove(preferences);
        std::filesystem::create_directory(preferences);

        const ProgramRun changed = user.run("corvane", "change", {c.command});
        EXPECT_EQ(changed.status, 1);
        EXPECT_EQ(changed.standardOutput, "");
        // The sentence names the file and what is wrong with it.
        EXPECT_EQ(changed.standardError, "The settings couldn\u2019t be saved: \"" + preferences.string() +
                                             "\" is a folder, not a file.\n");
        // Automation stays paused either way (a pause holds in memory even unsaved; a resume
        // waits for its save): a request is left to the user, with no countdown. Had one run, the
        // request would have been approved when it ended, and recorded so.
        const ProgramRun asked = user.askForBash();
        EXPECT_EQ(asked.standardOutput, "");
        const auto entries = user.activity(1);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].outcome, ActivityEntry::Outcome(outcome::LeftForYou{"Paused"}));
        EXPECT_EQ(quit(*application).status, 0);
    }
}

TEST(CorvaneProgramFaults, EveryPromptCountingDownAtAQuitEndsWithOneEntryInTheLog) {
    CorvaneUser user(R"({"countdownSeconds":60,"automationPaused":false})");
    const auto application = user.startApplication("app");
    // As many as the hook server serves at once, each acknowledged, and so read by the application,
    // which hands a request on to its countdown right after the acknowledgement.
    constexpr int prompts = HookServer::maximumInFlight;
    const auto hooks = promptsInEveryPlace(user);
    ASSERT_EQ(connectionsTo(application->pid(), user.paths().hookSocket()), prompts);

    const ProgramRun ended = quit(*application);
    EXPECT_EQ(ended.status, 0) << ended.standardError;
    EXPECT_FALSE(ended.timedOut);
    for (const auto& hook : hooks)
        EXPECT_FALSE(approved(*hook)) << "a prompt was approved";

    const auto entries = ActivityLog::standard(user.paths()).all();
    std::set<std::string> summaries;
    for (const ActivityEntry& entry : entries) {
        summaries.insert(entry.summary);
        // Left to the user: the quit pauses automation first, then ends every prompt.
        EXPECT_TRUE(std::holds_alternative<outcome::LeftForYou>(entry.outcome)) << entry.summary;
    }
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(prompts));
    EXPECT_EQ(summaries.size(), static_cast<std::size_t>(prompts));
}

// A quit that arrives while the start-up's own steps (the Codex lookup, the sources, the control
// socket) are still in flight ends the program in order. Each round quits as soon as the hook
// socket is there, at a moment that the machine's own pace moves around.
TEST(CorvaneProgramFaults, AQuitDuringTheStartUpEndsTheProgramInOrder) {
    CorvaneUser user("{}");
    for (int round = 0; round < 8; ++round) {
        const auto application = user.startApplication("app-" + std::to_string(round));
        const ProgramRun ended = quit(*application);
        EXPECT_EQ(ended.status, 0) << "round " << round << ", signal " << ended.signal << "\n"
                                   << ended.standardError;
    }
}

// The hook tools of a prompt each, as an agent starts them, for the commands "echo 0", "echo 1", ...
std::vector<std::unique_ptr<StartedProgram>> askForEchoes(const CorvaneUser& user, int count,
                                                          std::vector<std::string> options = {}) {
    std::vector<std::unique_ptr<StartedProgram>> hooks;
    std::vector<std::string> arguments = {"--corvane-hook-v2", "--agent", "claude"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    for (int number = 0; number < count; ++number) {
        const std::string scratch = "hook-" + std::to_string(hooks.size()) + "-" + std::to_string(number);
        std::filesystem::create_directories(user.folder / scratch);
        hooks.push_back(std::make_unique<StartedProgram>(
            testing::builtProgram("corvane-hook"),
            testing::ProgramOptions{arguments, user.environment(),
                                    bashRequest("echo " + std::to_string(number))},
            user.folder / scratch));
    }
    return hooks;
}

// More prompts at once than the hook server serves: those that find every place taken wait for
// one, and each is counted down, approved and recorded.
TEST(CorvaneProgramFaults, ThirtyPromptsAtOnceAreEachCountedDownAndRecorded) {
    CorvaneUser user(R"({"countdownSeconds":2,"automationPaused":false})");
    const auto application = user.startApplication("app");
    constexpr int prompts = 30;
    const auto hooks = askForEchoes(user, prompts);
    for (const auto& hook : hooks) {
        const ProgramRun answered = hook->wait(testing::hangLimit());
        EXPECT_EQ(answered.standardOutput, allowLine);
        EXPECT_FALSE(answered.timedOut);
    }
    const auto entries = user.activity(prompts);
    std::set<std::string> summaries;
    for (const ActivityEntry& entry : entries) {
        summaries.insert(entry.summary);
        EXPECT_EQ(entry.outcome, ActivityEntry::Outcome(outcome::Approved{})) << entry.summary;
    }
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(prompts));
    EXPECT_EQ(summaries.size(), static_cast<std::size_t>(prompts));
    EXPECT_EQ(quit(*application).status, 0);
}

// A prompt that finds no place before its deadline goes to its agent's own prompt, and the
// history says it was left to the user for there being too many at once.
TEST(CorvaneProgramFaults, APromptThatFindsNoPlaceBeforeItsDeadlineIsRecordedAsLeftToTheUser) {
    CorvaneUser user(R"({"countdownSeconds":60,"automationPaused":false})");
    const auto application = user.startApplication("app");
    const auto holding = promptsInEveryPlace(user);
    ASSERT_EQ(connectionsTo(application->pid(), user.paths().hookSocket()), HookServer::maximumInFlight);

    const auto late = askForEchoes(user, 1, {"--deadline", "2"});
    const ProgramRun unanswered = late.front()->wait(testing::hangLimit());
    EXPECT_EQ(unanswered.standardOutput, "");
    EXPECT_EQ(unanswered.status, 0);
    const auto entries = user.activity(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].summary, "Bash: echo 0");
    EXPECT_EQ(entries[0].outcome, ActivityEntry::Outcome(outcome::LeftForYou{"Too many prompts at once"}));
    EXPECT_GE(entries[0].waited, 1.0);

    EXPECT_EQ(quit(*application).status, 0);
    EXPECT_EQ(ActivityLog::standard(user.paths()).all().size(), 1u + HookServer::maximumInFlight);
}

// Hook clients that send a request, read its acknowledgement and hang up at once, one after
// another and several at a time. Each hang-up cancels a decision that may be waiting on the
// application's main thread; the program stays up, every prompt that began ends as answered
// elsewhere, and the next request is answered as usual.
TEST(CorvaneProgramFaults, HookClientsThatHangUpRightAfterTheAcknowledgementLeaveTheProgramUp) {
    CorvaneUser user(R"({"countdownSeconds":5,"automationPaused":false})");
    const auto application = user.startApplication("app");
    const auto socket = user.paths().hookSocket();
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // One client alone, then two, then four at once.
        std::vector<std::unique_ptr<testing::RawClient>> clients;
        for (int client = 0; client < 1 << (round % 3); ++client) {
            clients.push_back(std::make_unique<testing::RawClient>(socket));
            const HookRequest request = testing::hookRequest();
            ASSERT_TRUE(clients.back()->send(request));
            ASSERT_EQ(clients.back()->receive(), testing::ackText(request.id));
        }
        for (const auto& client : clients)
            client->close();
        // The server holds a connection until its withdrawal has ended; the next round waits for
        // that, so that it is served rather than turned away by a full server.
        testing::eventually([&] { return connectionsTo(application->pid(), socket) == 0; });
    }

    EXPECT_EQ(user.askForBash().standardOutput, allowLine);
    const ProgramRun ended = quit(*application);
    EXPECT_EQ(ended.status, 0) << ended.standardError;
    // The withdrawn prompts were requests of the test's own ("Bash" with no command).
    int approved = 0;
    for (const ActivityEntry& entry : ActivityLog::standard(user.paths()).all()) {
        if (entry.summary == "Bash: ls")
            approved += std::holds_alternative<outcome::Approved>(entry.outcome) ? 1 : 0;
        else
            EXPECT_TRUE(std::holds_alternative<outcome::AnsweredElsewhere>(entry.outcome))
                << outcomeLabel(entry.outcome);
    }
    EXPECT_EQ(approved, 1);
}

// A small file system of its own at the folder, taken away again at the end.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::filesystem::path& folder, const std::string& options)
        : folder_(folder) {
        std::filesystem::create_directories(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            failure_ = std::strerror(errno);
    }
    ~ScopedTmpfs() {
        if (!failure_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    // Why the mount was refused; none when it is in place.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    std::filesystem::path folder_;
    std::optional<std::string> failure_;
};

// Fills the file system that holds the folder: a file grows until no more space is left.
void fill(const std::filesystem::path& file) {
    std::FILE* stream = std::fopen(file.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    std::setvbuf(stream, nullptr, _IONBF, 0);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), stream) == block.size()) {
    }
    std::fclose(stream);
}

TEST(CorvaneProgramFaults, AnAppendThatFillsTheDiskLeavesTheActivityLogWhole) {
    CorvaneUser user(R"({"automationPaused":true})");
    const ScopedTmpfs disk(user.folder / "data", "size=64k,mode=0700");
    if (disk.failure())
        GTEST_SKIP() << "A tmpfs cannot be mounted here (" << *disk.failure()
                     << "), so the disk cannot be filled.";
    const AppPaths paths = user.paths();
    std::filesystem::create_directories(paths.root());
    std::filesystem::permissions(paths.root(), std::filesystem::perms::owner_all);

    // The log ends 100 bytes before the end of its last page, so an entry's line fits only in
    // part once no page is left.
    ActivityEntry earlier{.id = platform::randomUuid(),
                          .date = Date{700000000},
                          .agent = Agent::claudeCode,
                          .channel = Channel::hook,
                          .label = "Terminal",
                          .summary = "",
                          .family = PromptFamily::command,
                          .outcome = outcome::Approved{},
                          .waited = 0};
    const json::CodingOptions isoDates{json::DateForm::iso8601};
    const std::size_t bare = json::encodeText(earlier, {}, isoDates).size() + 1;
    earlier.summary = std::string(4096 - 100 - bare, 'x');
    const ActivityLog log = ActivityLog::standard(paths);
    log.append({earlier});
    std::string before;
    {
        std::ifstream stream(paths.activityLog(), std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(stream), {});
    }
    ASSERT_EQ(before.size(), 4096u - 100u);
    fill(user.folder / "data" / "filler");

    {
        const auto application = user.startApplication("full");
        EXPECT_EQ(user.askForBash().status, 0);
        EXPECT_EQ(quit(*application).status, 0);
    }
    std::string after;
    {
        std::ifstream stream(paths.activityLog(), std::ios::binary);
        after.assign(std::istreambuf_iterator<char>(stream), {});
    }
    EXPECT_TRUE(after == before) << "the failed append left " << after.size() - before.size()
                                 << " bytes of its line behind";

    // Once there is room again, the next entry is a line of its own.
    std::filesystem::remove(user.folder / "data" / "filler");
    {
        const auto application = user.startApplication("room");
        EXPECT_EQ(user.askForBash().status, 0);
        EXPECT_EQ(quit(*application).status, 0);
    }
    const auto entries = log.all();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], earlier);
    EXPECT_EQ(entries[1].summary, "Bash: ls");
    EXPECT_EQ(entries[1].outcome, ActivityEntry::Outcome(outcome::LeftForYou{"Paused"}));
}

// A user whose one Codex conversation the program reads from its history on disk, and whose
// running program is ready to schedule resumes of it.
struct SchedulingUser {
    SchedulingUser() {
        testing::writeCodexHistory(user.folder / "home" / ".codex", 1);
        testing::installDesktopCodexTool(user.folder / "home");
    }

    void start(const std::string& name) {
        application = user.startApplication(name);
        const nlohmann::json status = user.workerStatusWhen(
            [](const nlohmann::json& snapshot) {
                return snapshot.value("connection", "") == "Compatibility mode: local session history";
            },
            0ms);
        EXPECT_EQ(status.value("connection", ""), "Compatibility mode: local session history");
    }

    ProgramRun schedule(const std::string& scratch, const std::string& message = "Please go on.") const {
        return user.run("corvane", scratch, {"--worker-schedule", testing::codexThreadID(0), "5", message});
    }

    CorvaneUser user{"{}"};
    std::unique_ptr<StartedProgram> application;
};

// The journal's fault, `broken`, found by a schedule of `message`: that schedule says what the
// system said of the journal, and from then on continuation stays stopped and says so, with what
// brings it back. Mending the file (`mend`) alone changes nothing; after a quit and a new start
// the next schedule is made.
void expectContinuationStoppedUntilTheNextStart(SchedulingUser& scheduling,
                                                const std::function<void()>& broken, const std::string& cause,
                                                const std::function<void()>& mend,
                                                const std::string& message) {
    const CorvaneUser& user = scheduling.user;
    ASSERT_EQ(scheduling.schedule("before").status, 0);
    broken();
    const ProgramRun failed = scheduling.schedule("failed", message);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.standardError, cause + "\n");
    const std::string stopped = "Continuation stopped because its journal could not be saved: " + cause +
                                " Mend the file, then quit and start Corvane.\n";
    EXPECT_EQ(user.run("corvane", "status", {"--worker-status"}).standardError, stopped);

    mend();
    const ProgramRun refused = scheduling.schedule("refused");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.standardError, stopped);
    EXPECT_EQ(quit(*scheduling.application).status, 0);

    scheduling.start("again");
    const ProgramRun again = scheduling.schedule("again");
    EXPECT_EQ(again.status, 0) << again.standardError;
    EXPECT_EQ(quit(*scheduling.application).status, 0);
}

// What the journal's messages say of a journal that has become a link.
std::string aLinkInPlaceOf(const std::filesystem::path& journal) {
    return "The file \"" + journal.string() +
           "\" is a symbolic link, and Corvane never writes through one: put the file itself in its place.";
}

TEST(CorvaneProgramFaults, AJournalThatIsNoLongerAFileStopsContinuationWithWhatIsWrongWithIt) {
    const struct {
        const char* name;
        // Puts the fault in the journal's place; takes it away again.
        std::function<void(const std::filesystem::path& journal)> plant;
        std::function<void(const std::filesystem::path& journal)> mend;
        std::function<std::string(const std::filesystem::path& journal)> cause;
    } faults[] = {
        {"a FIFO",
         [](const auto& journal) {
             std::filesystem::remove(journal);
             ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
         },
         [](const auto& journal) { std::filesystem::remove(journal); },
         [](const auto& journal) {
             return "The file couldn\u2019t be opened: \"" + journal.string() + "\" is not a regular file.";
         }},
        {"a link to the journal moved elsewhere",
         [](const auto& journal) {
             const std::filesystem::path moved = journal.parent_path() / "moved.jsonl";
             std::filesystem::rename(journal, moved);
             std::filesystem::create_symlink(moved, journal);
         },
         [](const auto& journal) {
             std::filesystem::remove(journal);
             std::filesystem::rename(journal.parent_path() / "moved.jsonl", journal);
         },
         aLinkInPlaceOf},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        SchedulingUser scheduling;
        scheduling.start("app");
        const std::filesystem::path journal = scheduling.user.paths().continuationJournal();
        expectContinuationStoppedUntilTheNextStart(
            scheduling, [&] { fault.plant(journal); }, fault.cause(journal), [&] { fault.mend(journal); },
            "Please go on.");
    }
}

// What follows the fault of a file itself: what brings continuation back.
std::string withTheRemedy(const std::string& cause) {
    return cause + " Mend the file, then quit and start Corvane.";
}

// The journal's fault met by the start: every command says what is wrong, `told`, as once a
// running journal failed. Once the file is mended (`mend`), the next start schedules again.
void expectContinuationNotStartedUntilMended(SchedulingUser& scheduling, const std::string& told,
                                             const std::function<void()>& mend) {
    const CorvaneUser& user = scheduling.user;
    scheduling.application = user.startApplication("app");
    const std::string notStarted =
        "Continuation did not start because its journal could not be used: " + told + "\n";
    // The control server listens once the worker's start has ended.
    testing::eventually([&] { return std::filesystem::exists(user.paths().controlSocket()); });
    const ProgramRun status = user.run("corvane", "status", {"--worker-status"});
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.standardError, notStarted);
    const ProgramRun refused = scheduling.schedule("refused");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.standardError, notStarted);
    EXPECT_EQ(quit(*scheduling.application).status, 0);

    mend();
    scheduling.start("again");
    const ProgramRun again = scheduling.schedule("again");
    EXPECT_EQ(again.status, 0) << again.standardError;
    EXPECT_EQ(quit(*scheduling.application).status, 0);
}

TEST(CorvaneProgramFaults, AJournalThatIsNoFileAtTheStartIsSaidWithTheFileItsCauseAndTheRemedy) {
    const struct {
        const char* name;
        // Puts the fault in the journal's place; answers what the system says of it.
        std::function<std::string(const std::filesystem::path& journal)> plant;
    } faults[] = {
        {"a folder",
         [](const auto& journal) {
             std::filesystem::create_directories(journal / "inside");
             return "The file couldn\u2019t be opened: \"" + journal.string() + "\" is a folder, not a file.";
         }},
        {"a FIFO",
         [](const auto& journal) {
             EXPECT_EQ(::mkfifo(journal.c_str(), 0600), 0);
             return "The file couldn\u2019t be opened: \"" + journal.string() + "\" is not a regular file.";
         }},
        {"a link to an empty file",
         [](const auto& journal) {
             std::ofstream(journal.parent_path() / "elsewhere.jsonl") << "";
             std::filesystem::create_symlink(journal.parent_path() / "elsewhere.jsonl", journal);
             return aLinkInPlaceOf(journal);
         }},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        SchedulingUser scheduling;
        const std::filesystem::path journal = scheduling.user.paths().continuationJournal();
        std::filesystem::create_directories(journal.parent_path());
        std::filesystem::permissions(journal.parent_path(), std::filesystem::perms::owner_all);
        const std::string cause = fault.plant(journal);
        expectContinuationNotStartedUntilMended(scheduling, withTheRemedy(cause),
                                                [&] { std::filesystem::remove_all(journal); });
    }
}

// A journal or a legacy log whose content cannot be used, found at the start: the cause is said
// with the file it lies in, relative to the support folder, and for a legacy log that it was being
// imported; a file that the system could not read as a file also gets the remedy, and a journal of
// another version says what to do of its own.
TEST(CorvaneProgramFaults, AFaultInsideTheJournalOrALegacyLogAtTheStartIsSaidWithItsFile) {
    const std::string importing = ", the legacy log being imported)";
    const struct {
        const char* name;
        // The file in the support folder and its content, from the Codex home the user's
        // journal belongs to.
        std::function<std::filesystem::path(const AppPaths& paths)> file;
        std::function<std::string(const std::string& codexHome)> content;
        std::string told;
    } faults[] = {
        {"a journal line that is no JSON", &AppPaths::continuationJournal,
         [](const std::string&) { return std::string("Not JSON\n"); },
         "The given data was not valid JSON. (continuation-v3.jsonl)"},
        {"a journal cut off inside its last record", &AppPaths::continuationJournal,
         [](const std::string& codexHome) {
             return R"({"version":3,"owner":)" + std::to_string(::getuid()) + R"(,"codexHome":")" +
                    codexHome + R"(","migrated":)";
         },
         "The continuation journal has an incomplete record. Work is held for review. "
         "(continuation-v3.jsonl)"},
        {"a journal record whose date is a text", &AppPaths::continuationJournal,
         [](const std::string& codexHome) {
             return R"({"version":3,"owner":)" + std::to_string(::getuid()) + R"(,"codexHome":")" +
                    codexHome + R"(","migrated":true,"date":"2025-01-31T09:15:02Z"})" + "\n";
         },
         "Expected a number but found a string instead. (continuation-v3.jsonl)"},
        {"a journal of another Codex home", &AppPaths::continuationJournal,
         [](const std::string&) {
             return R"({"version":3,"owner":)" + std::to_string(::getuid()) +
                    R"(,"codexHome":"/home/someone/.codex","migrated":true,"date":0})" + "\n";
         },
         "The continuation journal belongs to another user or Codex home. (continuation-v3.jsonl)"},
        {"a journal a later release wrote, met after a downgrade", &AppPaths::continuationJournal,
         [](const std::string& codexHome) {
             return R"({"version":4,"owner":)" + std::to_string(::getuid()) + R"(,"codexHome":")" +
                    codexHome + R"(","migrated":true,"date":0})" + "\n";
         },
         "The continuation journal holds a record of version 4; this Corvane reads version 3. Use the "
         "Corvane that wrote it, or move the file aside, then quit and start Corvane to begin a new "
         "journal, without the old one's scheduled messages, their history and its settings for resuming "
         "after usage limits. (continuation-v3.jsonl)"},
        {"a legacy schedule log cut off inside its last line", &AppPaths::scheduledContinuationLog,
         [](const std::string&) { return std::string(R"({"id":"A1000000-0000-4000-8000-000000000001")"); },
         withTheRemedy("The file couldn\u2019t be opened because it isn\u2019t in the correct format. "
                       "(continuation-scheduled.jsonl" +
                       importing)},
        {"a legacy attempt log with a date that is no ISO 8601 text", &AppPaths::continuationLog,
         [](const std::string&) {
             return std::string(R"({"id":"A1000000-0000-4000-8000-000000000001","date":"yesterday",)"
                                R"("target":"t","message":"m","provider":"codex","phase":{"queued":{}}})"
                                "\n");
         },
         "Expected date string to be ISO8601-formatted. (continuation.jsonl" + importing},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        SchedulingUser scheduling;
        const AppPaths paths = scheduling.user.paths();
        std::filesystem::create_directories(paths.root());
        std::filesystem::permissions(paths.root(), std::filesystem::perms::owner_all);
        const std::string codexHome =
            std::filesystem::canonical(scheduling.user.folder / "home").string() + "/.codex";
        const std::filesystem::path file = fault.file(paths);
        std::ofstream(file, std::ios::binary) << fault.content(codexHome);
        // Each file is mended by moving it aside, as a journal of another version tells the user to.
        expectContinuationNotStartedUntilMended(scheduling, fault.told, [&] {
            std::filesystem::path aside = file;
            std::filesystem::rename(file, aside += ".aside");
        });
    }
}

TEST(CorvaneProgramFaults, ADiskFullBeforeTheStartIsSaidWithTheJournalTheSystemsCauseAndTheRemedy) {
    SchedulingUser scheduling;
    const ScopedTmpfs disk(scheduling.user.folder / "data", "size=256k,mode=0700");
    if (disk.failure())
        GTEST_SKIP() << "A tmpfs cannot be mounted here (" << *disk.failure()
                     << "), so the disk cannot be filled.";
    const std::filesystem::path journal = scheduling.user.paths().continuationJournal();
    const std::filesystem::path filler = scheduling.user.folder / "data" / "filler";
    fill(filler);
    expectContinuationNotStartedUntilMended(
        scheduling,
        withTheRemedy("The file couldn\u2019t be saved: Could not write \"" + journal.string() +
                      "\": No space left on device."),
        [&] { std::filesystem::remove(filler); });
}

TEST(CorvaneProgramFaults, AJournalAppendThatFindsTheDiskFullStopsContinuationWithTheSystemsCause) {
    SchedulingUser scheduling;
    const ScopedTmpfs disk(scheduling.user.folder / "data", "size=256k,mode=0700");
    if (disk.failure())
        GTEST_SKIP() << "A tmpfs cannot be mounted here (" << *disk.failure()
                     << "), so the disk cannot be filled.";
    scheduling.start("app");
    const std::filesystem::path journal = scheduling.user.paths().continuationJournal();
    const std::filesystem::path filler = scheduling.user.folder / "data" / "filler";
    // The message's record is longer than a page, so that it cannot fit in what is left of the
    // journal's last one.
    expectContinuationStoppedUntilTheNextStart(
        scheduling, [&] { fill(filler); },
        "The file couldn\u2019t be saved: Could not write \"" + journal.string() +
            "\": No space left on device.",
        [&] { std::filesystem::remove(filler); }, std::string(6000, 'm'));
}

// Prompts recorded while the activity log cannot be written are kept in memory; the quit writes
// them once more. A folder in the log's place refuses every write as a full disk does, and, unlike
// a full disk, on any machine and for any user; taking it away is the disk having room again.
TEST(CorvaneProgramFaults, EntriesHeldWhileTheLogCannotBeWrittenAreSavedAtTheQuitOrCountedAsLost) {
    const struct {
        std::string name;
        bool roomAtTheQuit;
    } cases[] = {{"room again at the quit", true}, {"still no room at the quit", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorvaneUser user(R"({"automationPaused":true})");
        const AppPaths paths = user.paths();
        std::filesystem::create_directories(paths.activityLog());
        const auto application = user.startApplication("app");
        for (int prompt = 0; prompt < 4; ++prompt)
            EXPECT_EQ(user.askForBash().status, 0);
        // Each prompt is recorded once its answer is out; the fourth's append has failed once the
        // application says so.
        if (c.roomAtTheQuit)
            std::filesystem::remove(paths.activityLog());
        const ProgramRun ended = quit(*application);
        EXPECT_EQ(ended.status, 0);
        if (c.roomAtTheQuit) {
            EXPECT_EQ(user.activity().size(), 4u);
            EXPECT_EQ(ended.standardError.find("could not be saved"), std::string::npos)
                << ended.standardError;
        } else {
            EXPECT_NE(ended.standardError.find("4 activity records could not be saved before quitting: "),
                      std::string::npos)
                << ended.standardError;
            EXPECT_TRUE(std::filesystem::is_directory(paths.activityLog()));
        }
    }
}

// A compaction of the continuation journal killed between writing the new journal and renaming it
// leaves its temporary file beside the journal, as a rewrite of the activity log leaves its own.
// The next start removes them, and only them: the journal and files that merely look alike stay.
TEST(CorvaneProgramFaults, TheTemporaryFileOfACompactionCutOffBeforeItsRenameIsRemovedAtTheNextStart) {
    CorvaneUser user("{}");
    user.writePendingActions({"0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"});
    const std::filesystem::path root = user.paths().root();
    const std::vector<std::string> leftovers = {".continuation-v3.jsonl.3f2a9c01d4e5b6a7.tmp",
                                                ".continuation-v3.jsonl.0.tmp",
                                                ".activity.jsonl.3f2a9c01.tmp"};
    const std::vector<std::string> lookalikes = {".continuation-v3.jsonl.notes.tmp",
                                                 "continuation-v3.jsonl.1a.tmp",
                                                 ".continuation-v3.jsonl.1a.tmp.old"};
    for (const std::string& name : leftovers)
        std::ofstream(root / name) << R"({"version":3,"owner":)";
    for (const std::string& name : lookalikes)
        std::ofstream(root / name) << "kept";

    const auto application = user.startApplication("app");
    // The journal has been restored once the status lists its action.
    testing::eventually(
        [&] {
            const ProgramRun status = user.run("corvane", "status", {"--worker-status"});
            return status.status == 0 &&
                   status.standardOutput.find("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b") != std::string::npos;
        },
        50ms);
    for (const std::string& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(root / name)) << name;
    for (const std::string& name : lookalikes)
        EXPECT_TRUE(std::filesystem::exists(root / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(user.paths().continuationJournal()));
    EXPECT_EQ(quit(*application).status, 0);
}

// Claude Code's settings and Cursor's hook file are rewritten atomically as Corvane's own files
// are; a rewrite killed before its rename leaves its temporary file in the agent's folder. The
// next start removes those and nothing else of the agents': their files, other names, and
// temporary files of other files or that are no regular file all stay.
TEST(CorvaneProgramFaults,
     TheTemporaryFilesOfInterruptedRewritesOfTheAgentsSettingsAreRemovedAtTheNextStart) {
    CorvaneUser user("{}");
    const std::filesystem::path claude = user.folder / "home/.claude";
    const std::filesystem::path cursor = user.folder / "home/.cursor";
    std::filesystem::create_directories(claude);
    std::filesystem::create_directories(cursor);
    const std::vector<std::filesystem::path> leftovers = {claude / ".settings.json.3f2a9c01d4e5b6a7.tmp",
                                                          claude / ".settings.json.0.tmp",
                                                          cursor / ".hooks.json.9e8d7c6b.tmp"};
    const std::vector<std::filesystem::path> kept = {
        claude / "settings.json",
        claude / ".settings.json.notes.tmp",
        claude / ".settings.local.json.3f2a9c01.tmp", // another file's, which Corvane never writes
        claude / ".credentials.json.3f2a9c01.tmp",
        claude / "projects/.settings.json.3f2a9c01.tmp", // not beside the file
        cursor / "hooks.json",
        cursor / ".hooks.json.1a.tmp.old",
        cursor / ".mcp.json.1a.tmp",
    };
    for (const std::filesystem::path& path : leftovers)
        std::ofstream(path) << R"({"hooks":)";
    for (const std::filesystem::path& path : kept) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "{}";
    }
    // Of the writer's names, but a folder and a link: no write of Corvane's left these.
    const std::filesystem::path folder = cursor / ".hooks.json.2b.tmp";
    std::filesystem::create_directories(folder / "inside");
    const std::filesystem::path link = claude / ".settings.json.4c.tmp";
    std::filesystem::create_symlink(claude / "settings.json", link);

    const auto application = user.startApplication("app");
    EXPECT_TRUE(testing::eventually([&] {
        return std::ranges::none_of(leftovers,
                                    [](const auto& path) { return std::filesystem::exists(path); });
    }));
    for (const std::filesystem::path& path : kept) {
        std::ifstream stream(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), "{}") << path;
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "inside"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(quit(*application).status, 0);
}

} // namespace
} // namespace corvane::corvaneProgramFaultTests
