// The real Codex CLI, installed by the set-up, signed in to a ChatGPT account whose backend is a
// stand-in on 127.0.0.1: its conversations stop at the stand-in's usage limit, and the built
// application resumes them once through the CLI's own app-server daemon at the reset.
#include "domain/core/PlatformWording.hpp"
#include "tests/app/RealCodexUser.hpp"
#include "tests/support/CodexDaemon.hpp"
#include "tests/support/NpmCodexLayout.hpp"
#include "tests/support/TerminalProgram.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <thread>

namespace corvane::realCodexContinuationTests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::CodexBackendStandIn;
using testing::ProgramRun;

// Polls the condition every 50 ms until it holds or `limit` has passed, and never gives up sooner
// than a wait against a hang does; whether it held. The programs here are real ones on the wall
// clock: nothing else tells when they are done.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + std::max(limit, testing::hangLimit());
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The records of a conversation's rollout file, in order.
std::vector<json> records(const fs::path& rollout) {
    std::vector<json> lines;
    std::ifstream stream(rollout);
    for (std::string line; std::getline(stream, line);)
        if (json record = json::parse(line, nullptr, false); record.is_object())
            lines.push_back(std::move(record));
    return lines;
}

// The rollout files of a Codex home.
std::vector<fs::path> rollouts(const fs::path& codexHome) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(codexHome / "sessions", error), end; !error && entry != end;
         entry.increment(error))
        if (entry->path().extension() == ".jsonl")
            found.push_back(entry->path());
    return found;
}

// What a rollout says of its conversation and of its last turn.
struct Conversation {
    std::string id;
    std::string originator;
    std::string source;
    std::string failure;                         // the error of the last finished turn
    std::string failureKind;                     // its kind, e.g. "usage_limit_exceeded"
    std::optional<std::int64_t> primaryResetsAt; // the last rate-limit snapshot's primary reset
};

Conversation conversation(const fs::path& rollout) {
    Conversation read;
    for (const json& record : records(rollout)) {
        const json payload = record.value("payload", json::object());
        if (record.value("type", "") == "session_meta") {
            read.id = payload.value("id", "");
            read.originator = payload.value("originator", "");
            read.source = payload.value("source", "");
        } else if (payload.value("type", "") == "task_complete" && payload.contains("error")) {
            read.failure = payload["error"].value("message", "");
            read.failureKind = payload["error"].value("codex_error_info", "");
        } else if (payload.value("type", "") == "token_count") {
            const json primary = payload.value("rate_limits", json::object()).value("primary", json());
            if (primary.is_object())
                read.primaryResetsAt = primary.value("resets_at", std::int64_t{0});
        }
    }
    return read;
}

class RealCodexContinuation : public testing::RealCodexUser {
protected:
    void SetUp() override {
        RealCodexUser::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(workspace_);
    }

    void startDaemon() const {
        ASSERT_TRUE(daemon_->command("start").succeeded()) << "the daemon did not start";
    }

    // Runs `codex exec` with the prompt in the workspace. npm's codex is a script that starts the
    // native program: the run leads a process group, so that a run ended for a hang leaves neither
    // behind.
    ProgramRun exec(const std::string& prompt) const {
        fs::create_directories(user_.folder / "exec");
        return testing::runProgram(codex_.program,
                                   {.arguments = {"exec", "--skip-git-repo-check", prompt},
                                    .environment = codexEnvironment(),
                                    .timeLimit = testing::hangLimit(),
                                    .workingDirectory = workspace_,
                                    .ownProcessGroup = true},
                                   user_.folder / "exec");
    }

    // Starts the interactive CLI in the workspace with the prompt, which it sends at once.
    std::unique_ptr<testing::TerminalProgram> interactive(const std::string& prompt) const {
        return std::make_unique<testing::TerminalProgram>(
            codex_.program, testing::ProgramOptions{.arguments = {prompt},
                                                    .environment = codexEnvironment(),
                                                    .workingDirectory = workspace_});
    }

    // The one conversation of the home, once its last turn has failed; empty when none has.
    Conversation failedConversation(std::chrono::milliseconds limit) const {
        Conversation found;
        eventually(
            [&] {
                const std::vector<fs::path> files = rollouts(codexHome_);
                if (files.size() != 1)
                    return false;
                found = conversation(files.front());
                return !found.failure.empty();
            },
            limit);
        return found;
    }

    const fs::path workspace_ = user_.folder / "workspace";
};

TEST_F(RealCodexContinuation, ExecStopsAtTheStandInsUsageLimitAndRecordsItsReset) {
    backend_.limit(std::chrono::system_clock::now() + 90s);

    const ProgramRun run = exec("Write the report.");

    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.standardError;
    EXPECT_THAT(run.standardError, ::testing::HasSubstr("You’ve hit your usage limit."));
    const std::vector<json> requests = backend_.modelRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(CodexBackendStandIn::lastUserMessage(requests[0]), "Write the report.");

    const Conversation stopped = failedConversation(10s);
    EXPECT_EQ(stopped.originator, "codex_exec");
    EXPECT_EQ(stopped.source, "exec");
    EXPECT_EQ(stopped.failureKind, "usage_limit_exceeded");
    EXPECT_EQ(stopped.primaryResetsAt, backend_.resetsAt());
}

TEST_F(RealCodexContinuation, TheInteractiveCliTalksThroughTheDaemonAndStopsAtTheLimit) {
    startDaemon();
    backend_.limit(std::chrono::system_clock::now() + 90s);

    const auto cli = interactive("Write the report.");
    const Conversation stopped = failedConversation(60s);

    // The daemon hosts the conversation: it names its first client as the originator, and the
    // source it gives every conversation it makes.
    EXPECT_EQ(stopped.originator, "codex-tui");
    EXPECT_EQ(stopped.source, "vscode");
    EXPECT_EQ(stopped.failureKind, "usage_limit_exceeded");
    EXPECT_THAT(stopped.failure, ::testing::HasSubstr("You’ve hit your usage limit."));
    EXPECT_EQ(stopped.primaryResetsAt, backend_.resetsAt());
    ASSERT_EQ(backend_.modelRequests().size(), 1u);
    EXPECT_EQ(CodexBackendStandIn::lastUserMessage(backend_.modelRequests()[0]), "Write the report.");
}

// The states of the action with the id, in the order the journal recorded them.
std::vector<std::string> journaledStates(const fs::path& journal, const std::string& action) {
    std::vector<std::string> states;
    std::ifstream stream(journal);
    for (std::string line; std::getline(stream, line);) {
        const json record = json::parse(line, nullptr, false);
        if (!record.is_object() || !record.contains("action"))
            continue;
        const json& recorded = record["action"];
        if (recorded.value("id", "") == action)
            states.push_back(recorded.value("state", ""));
    }
    return states;
}

std::vector<json> actionsOf(const json& snapshot, const std::string& id);

// The built application resuming conversations of the real CLI through its daemon, finding codex on
// its PATH as npm installs it: npm's own link to the package's script, with nothing of the test's
// in between. Whether a message's intent was journaled before the message went is seen from the
// stand-in's side: the continuation journal is copied as each model request arrives.
class RealCodexResuming : public RealCodexContinuation {
protected:
    void SetUp() override {
        RealCodexContinuation::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(probes_);
        backend_.onModelRequest([journal = user_.paths().continuationJournal(),
                                 probes = probes_](std::size_t number, const json&) {
            std::error_code error;
            fs::copy_file(journal, probes / ("journal-" + std::to_string(number)), error);
        });
        user_.extraVariables = backend_.environment(codexHome_);
        findCodexAs(codex_.program);
    }

    // Corvane finds codex on its PATH as the link, in the link's own folder.
    void findCodexAs(const fs::path& link) {
        user_.extraVariables["PATH"] = link.parent_path().string() + ":/usr/bin:/bin";
    }

    void TearDown() override {
        backend_.onModelRequest({});
        if (application_) {
            application_->signal(SIGTERM);
            const ProgramRun ended = application_->wait(testing::hangLimit());
            EXPECT_EQ(ended.status, 0) << ended.standardError;
        }
        // After the application, whose processes of that home they are until it has ended.
        secondDaemon_.reset();
        RealCodexContinuation::TearDown();
    }

    json status() const { return user_.workerStatus(); }

    // The snapshot once the condition holds of it, or the last one after `limit`.
    json statusWhen(const std::function<bool(const json&)>& condition,
                    std::chrono::milliseconds limit) const {
        return user_.workerStatusWhen(condition, limit);
    }

    // Lets the continuations of the conversations run on the accounts they were made with, as the
    // user does in the settings: each one's included-only billing confirmed, with a ceiling of
    // 100 % of every window. One continuation runs at a time. Accounts of one verified account
    // share their budget: the routing engine sets it on each, so each edit starts from a fresh
    // status.
    void admitAccounts(std::size_t count = 1) const {
        const json confirmed = {{"includedOnlyConfirmed", true}, {"caps", {{{"percent", 100}}}}};
        for (std::size_t edit = 0; edit <= count; ++edit) {
            const json snapshot = status();
            const json accounts = snapshot.value("routing", json::object()).value("accounts", json::array());
            ASSERT_EQ(accounts.size(), count) << snapshot.dump().substr(0, 2000);
            const auto open = std::ranges::find_if(accounts, [&](const json& account) {
                return account.value("budget", json::object()).value("includedOnlyConfirmed", false) != true;
            });
            if (open == accounts.end())
                return;
            routingCommand(
                {{"budget",
                  {{"accountID", (*open)["id"]}, {"budget", confirmed}, {"expected", (*open)["budget"]}}}});
        }
        ADD_FAILURE() << "the accounts' billing could not be confirmed";
    }

    void routingCommand(const json& request) const {
        const ProgramRun run = user_.run("corvane", "routing", {"--worker-routing"}, request.dump());
        EXPECT_EQ(run.status, 0) << request.dump().substr(0, 200) << ": " << run.standardOutput
                                 << run.standardError;
    }

    // The conversation of the home made in the folder by the originator.
    Conversation conversationOf(const fs::path& folder, const std::string& originator) const {
        return conversationOf(folder, originator, codexHome_);
    }
    Conversation conversationOf(const fs::path& folder, const std::string& originator,
                                const fs::path& codexHome) const {
        for (const fs::path& file : rollouts(codexHome)) {
            const std::vector<json> lines = records(file);
            if (lines.empty())
                continue;
            const json payload = lines.front().value("payload", json::object());
            if (payload.value("cwd", "") == folder.string() && payload.value("originator", "") == originator)
                return conversation(file);
        }
        return {};
    }

    fs::path folder(const std::string& name) const {
        const fs::path made = user_.folder / name;
        fs::create_directories(made);
        return made;
    }

    ProgramRun execIn(const fs::path& where, std::map<std::string, std::string> extra = {}) const {
        return execWith(where, {"Write the report."}, std::move(extra));
    }
    // `codex exec` with the arguments after its own options, in the folder.
    ProgramRun execWith(const fs::path& where, std::vector<std::string> arguments,
                        std::map<std::string, std::string> extra = {}) const {
        std::map<std::string, std::string> environment = codexEnvironment();
        for (const auto& [name, value] : extra)
            environment[name] = value;
        arguments.insert(arguments.begin(), {"exec", "--skip-git-repo-check"});
        fs::create_directories(user_.folder / "exec");
        return testing::runProgram(codex_.program,
                                   {.arguments = std::move(arguments),
                                    .environment = std::move(environment),
                                    .timeLimit = testing::hangLimit(),
                                    .workingDirectory = where,
                                    .ownProcessGroup = true},
                                   user_.folder / "exec");
    }

    std::unique_ptr<testing::TerminalProgram> interactiveIn(const fs::path& where) const {
        return std::make_unique<testing::TerminalProgram>(
            codex_.program, testing::ProgramOptions{.arguments = {"Write the report."},
                                                    .environment = codexEnvironment(),
                                                    .workingDirectory = where});
    }

    // A `codex exec` in the folder "exec-run" that stopped at a usage limit, lifted at once, and
    // Corvane started after it, with the first snapshot that lists the conversation's continuation.
    struct StoppedExec {
        fs::path folder;
        Conversation stopped{};
        json armed{};
    };
    StoppedExec execStoppedAtTheLimitThenCorvane() {
        backend_.limit(std::chrono::system_clock::now() + 20s);
        StoppedExec run{.folder = folder("exec-run")};
        EXPECT_EQ(execIn(run.folder).status, 1);
        backend_.lift();
        run.stopped = conversationOf(run.folder, "codex_exec");
        if (run.stopped.failureKind != "usage_limit_exceeded")
            return run; // the caller says so
        application_ = user_.startApplication("app");
        run.armed = statusWhen(
            [&](const json& snapshot) { return !actionsOf(snapshot, run.stopped.id).empty(); }, 30s);
        return run;
    }

    const fs::path probes_ = user_.folder / "probes";
    std::unique_ptr<testing::StartedProgram> application_;
    // The daemon of an additional profile's Codex home, when a test starts one.
    std::unique_ptr<testing::CodexDaemon> secondDaemon_;
};

// The conversation key the snapshot gives a Codex conversation holds its id.
const json* chatOf(const json& snapshot, const std::string& id) {
    const auto chats = snapshot.find("chats");
    if (chats == snapshot.end() || !chats->is_array())
        return nullptr;
    for (const json& chat : *chats)
        if (chat.value("id", "").find(id) != std::string::npos)
            return &chat;
    return nullptr;
}

std::vector<json> actionsOf(const json& snapshot, const std::string& id) {
    std::vector<json> found;
    for (const json& action : snapshot.value("actions", json::array()))
        if (action.value("thread", "").find(id) != std::string::npos)
            found.push_back(action);
    return found;
}

// Dates count seconds since 2001-01-01.
double unixTime(const json& date) {
    return date.get<double>() + 978307200;
}

// Seconds from now until the Unix time.
std::chrono::milliseconds until(double unixSeconds) {
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, unixSeconds - now) * 1000));
}

// What the resumes of stopped conversations must show once they are over: each conversation got
// one continuation, pending until its reset, then sent once (its intent journaled before the
// message reached the model) and confirmed from its own turn, and two more cycles send nothing.
class ResumedOnce {
public:
    ResumedOnce(std::vector<std::pair<std::string, Conversation>> cases, std::size_t requestsBefore)
        : cases_(std::move(cases))
        , requestsBefore_(requestsBefore) {}

    bool over(const json& snapshot) const {
        return std::ranges::all_of(cases_, [&](const auto& stopped) {
            const std::vector<json> actions = actionsOf(snapshot, stopped.second.id);
            return actions.size() == 1 && actions[0].value("state", "") == "resumed";
        });
    }

    // The model requests of the conversation (the interactive CLI also asks for a title in a
    // session of its own: only the conversation's requests count).
    std::vector<std::size_t> requestsOf(const std::vector<json>& made, const std::string& thread) const {
        std::vector<std::size_t> found;
        for (std::size_t index = requestsBefore_; index < made.size(); ++index)
            if (made[index].value("client_metadata", json::object()).value("thread_id", "") == thread)
                found.push_back(index);
        return found;
    }

    // `journal` is the continuation journal; `probes` holds its copies taken as each model request
    // arrived ("journal-<number>").
    void check(const json& resumed, const CodexBackendStandIn& backend,
               std::chrono::system_clock::time_point resetsAt, const fs::path& journal,
               const fs::path& probes) const {
        const std::vector<json> requests = backend.modelRequests();
        const std::vector<std::chrono::system_clock::time_point> arrivals = backend.modelRequestTimes();
        for (const auto& [name, stopped] : cases_) {
            SCOPED_TRACE(name);
            const std::vector<json> actions = actionsOf(resumed, stopped.id);
            ASSERT_EQ(actions.size(), 1u) << resumed.dump();
            const json& action = actions[0];
            EXPECT_EQ(action.value("state", ""), "resumed") << action.dump();
            const std::vector<std::size_t> asked = requestsOf(requests, stopped.id);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(CodexBackendStandIn::lastUserMessage(requests[asked[0]]),
                      action.value("deliveryMessage", ""));
            std::cout << "[ measured ] from the reset to the request of the " << name << " conversation: "
                      << std::chrono::duration<double>(arrivals[asked[0]] - resetsAt).count() << " s\n";
            // One continuation runs at a time: the others wait their turn before they are sent.
            // The journal records the action again when only its details change.
            std::vector<std::string> journaled = journaledStates(journal, action.value("id", ""));
            journaled.erase(std::unique(journaled.begin(), journaled.end()), journaled.end());
            const auto sending = std::ranges::find(journaled, "dispatching");
            ASSERT_FALSE(journaled.empty());
            EXPECT_EQ(journaled.front(), "pending");
            EXPECT_TRUE(std::all_of(journaled.begin(), sending, [](const std::string& state) {
                return state == "pending" || state == "waiting";
            })) << ::testing::PrintToString(journaled);
            EXPECT_THAT(std::vector<std::string>(sending, journaled.end()),
                        ::testing::ElementsAre("dispatching", "queued", "resumed"));
            // As the message reached the model, its intent was already journaled.
            EXPECT_THAT(
                journaledStates(probes / ("journal-" + std::to_string(asked[0])), action.value("id", "")),
                ::testing::Contains("dispatching"));
        }
        // Two more cycles send nothing again.
        std::this_thread::sleep_for(11s);
        const std::vector<json> later = backend.modelRequests();
        for (const auto& [name, stopped] : cases_)
            EXPECT_EQ(requestsOf(later, stopped.id).size(), 1u) << name;
    }

private:
    std::vector<std::pair<std::string, Conversation>> cases_;
    std::size_t requestsBefore_;
};

// Three conversations stop at the same usage limit, each in a folder of its own: one made with the
// interactive CLI that stays open, one made with it and closed, and one made by `codex exec`. In
// the first folder, a conversation of an editor extension stopped too; it is not the user's, so
// nothing resumes it, and it does not hold up the other. The application is started after the
// stops, with resuming turned on, and finds codex as "node_modules/.bin/codex".
TEST_F(RealCodexResuming, ResumesEachStoppedConversationOnceThroughTheDaemonAtTheReset) {
    startDaemon();
    // The limit holds until every conversation below has met it, however long that takes.
    const auto resetsAt = std::chrono::system_clock::now() + 75s;
    backend_.limit(resetsAt);
    const double reset = static_cast<double>(backend_.resetsAt());

    const fs::path openFolder = folder("open");
    const fs::path closedFolder = folder("closed");
    const fs::path execFolder = folder("exec-run");
    const auto open = interactiveIn(openFolder);
    {
        const auto closed = interactiveIn(closedFolder);
        ASSERT_TRUE(
            eventually([&] { return !conversationOf(closedFolder, "codex-tui").failure.empty(); }, 60s));
        // Both presses in one write: codex reads them while its terminal is raw. A second press
        // that arrived after codex had given the terminal back would be a signal that ends it.
        closed->type("\x03\x03");
        EXPECT_EQ(closed->wait(testing::hangLimit()), 0) << closed->output();
    }
    EXPECT_EQ(execIn(execFolder).status, 1);
    EXPECT_EQ(execIn(openFolder, {{"CODEX_INTERNAL_ORIGINATOR_OVERRIDE", "codex_vscode"}}).status, 1);
    ASSERT_TRUE(eventually([&] { return !conversationOf(openFolder, "codex-tui").failure.empty(); }, 60s));

    const ResumedOnce expected(
        {
            {"open", conversationOf(openFolder, "codex-tui")},
            {"closed", conversationOf(closedFolder, "codex-tui")},
            {"exec", conversationOf(execFolder, "codex_exec")},
        },
        backend_.modelRequests().size());
    const Conversation editors = conversationOf(openFolder, "codex_vscode");
    ASSERT_EQ(editors.failureKind, "usage_limit_exceeded");
    // Every conversation has stopped: the model answers again, whether the reset has come yet or not.
    backend_.lift();

    application_ = user_.startApplication("app");

    // Connected through the daemon, each stop known with the stand-in's reset, and one pending
    // continuation each, due 30 s after the reset.
    const std::vector<std::string> stopped{conversationOf(openFolder, "codex-tui").id,
                                           conversationOf(closedFolder, "codex-tui").id,
                                           conversationOf(execFolder, "codex_exec").id};
    const json waiting = statusWhen(
        [&](const json& snapshot) {
            return std::ranges::all_of(
                stopped, [&](const std::string& id) { return !actionsOf(snapshot, id).empty(); });
        },
        30s);
    admitAccounts();
    EXPECT_EQ(waiting.value("connection", ""), "Connected to Codex service") << waiting.dump();
    EXPECT_TRUE(actionsOf(waiting, editors.id).empty()) << "a conversation of an editor was armed";
    for (const std::string& id : stopped) {
        SCOPED_TRACE(id);
        const json* chat = chatOf(waiting, id);
        ASSERT_NE(chat, nullptr) << waiting.dump();
        ASSERT_TRUE(chat->contains("resetsAt")) << chat->dump();
        EXPECT_NEAR(unixTime((*chat)["resetsAt"]), reset, 60);
        const std::vector<json> actions = actionsOf(waiting, id);
        ASSERT_EQ(actions.size(), 1u) << waiting.dump();
        EXPECT_EQ(actions[0].value("state", ""), "pending");
        EXPECT_NEAR(unixTime(actions[0]["due"]), unixTime((*chat)["resetsAt"]) + 30, 1);
    }

    // At the due time each is sent once, through a queue command that starts after its intent
    // was journaled, and confirmed from the conversation's own turn. The account takes one task at
    // a time, so the three go one after another, each once the one before it is confirmed: on a
    // loaded machine the last can come a minute after the due time.
    const json resumed =
        statusWhen([&](const json& snapshot) { return expected.over(snapshot); }, until(reset + 30 + 120));
    expected.check(resumed, backend_, resetsAt, user_.paths().continuationJournal(), probes_);
}

// npm's global install: Corvane finds codex as "<prefix>/bin/codex", npm's link into
// "<prefix>/lib/node_modules", and an additional Codex profile (a Codex home of its own, with its
// own daemon) is registered by that same link. The additional profile's delivery is qualified
// through one of its idle conversations, as the user does it; then a conversation of each profile
// stops at the usage limit, and each is resumed once.
TEST_F(RealCodexResuming, ResumesTheDefaultAndAnAdditionalProfileFoundThroughAGlobalInstallsLink) {
    const testing::NpmCodexLayout global = testing::NpmCodexLayout::globalPrefix(
        user_.folder / "npm-global", codex_.program.parent_path().parent_path());
    findCodexAs(global.link);
    const fs::path secondHome = user_.folder / "second-codex";
    backend_.signIn(secondHome);
    const std::map<std::string, std::string> second = backend_.environment(secondHome);
    std::map<std::string, std::string> secondEnvironment = codexEnvironment();
    for (const auto& [name, value] : second)
        secondEnvironment[name] = value;
    secondDaemon_ = std::make_unique<testing::CodexDaemon>(global.link, secondEnvironment);
    startDaemon();
    ASSERT_TRUE(secondDaemon_->command("start").succeeded()) << "the second daemon did not start";

    // An idle conversation of the second profile, for its qualification.
    const fs::path idleFolder = folder("second-idle");
    ASSERT_EQ(execIn(idleFolder, second).status, 0);
    const Conversation idle = conversationOf(idleFolder, "codex_exec", secondHome);
    ASSERT_FALSE(idle.id.empty());

    application_ = user_.startApplication("app");
    routingCommand(
        {{"registerCodexContext",
          {{"dataRoot", fs::canonical(secondHome).string()}, {"executable", global.link.string()}}}});
    const auto registered = [&](const json& snapshot) {
        const json accounts = snapshot.value("routing", json::object()).value("accounts", json::array());
        return accounts.size() == 2 && chatOf(snapshot, idle.id) != nullptr;
    };
    const json known = statusWhen(registered, 60s);
    ASSERT_TRUE(registered(known)) << known.dump().substr(0, 2000);
    admitAccounts(2);
    for (const json& account : known["routing"]["accounts"]) {
        // Each is known by the installation and runs by the link it was found by.
        EXPECT_EQ(account.value("executable", ""), fs::canonical(global.link).string());
        EXPECT_EQ(account.value("launchPath", ""), global.link.string());
    }
    const std::string idleKey = chatOf(known, idle.id)->value("id", "");
    ASSERT_TRUE(idleKey.starts_with("codex-context:")) << idleKey;
    routingCommand({{"qualifyCodexContext", {{"thread", idleKey}}}});
    const auto qualified = [&](const json& snapshot) {
        for (const json& account : snapshot.value("routing", json::object()).value("accounts", json::array()))
            if (account.value("dataRoot", "") == fs::canonical(secondHome).string())
                return account.contains("transportFingerprint");
        return false;
    };
    const json ready = statusWhen(qualified, 90s);
    ASSERT_TRUE(qualified(ready)) << ready.dump().substr(0, 3000);

    // The limit holds until both conversations below have met it, however long that takes.
    const auto resetsAt = std::chrono::system_clock::now() + 60s;
    backend_.limit(resetsAt);
    const double reset = static_cast<double>(backend_.resetsAt());
    const fs::path defaultFolder = folder("default-exec");
    const fs::path secondFolder = folder("second-exec");
    EXPECT_EQ(execIn(defaultFolder).status, 1);
    EXPECT_EQ(execIn(secondFolder, second).status, 1);
    backend_.lift();
    const ResumedOnce expected(
        {
            {"default profile", conversationOf(defaultFolder, "codex_exec")},
            {"additional profile", conversationOf(secondFolder, "codex_exec", secondHome)},
        },
        backend_.modelRequests().size());
    const json resumed =
        statusWhen([&](const json& snapshot) { return expected.over(snapshot); }, until(reset + 30 + 90));
    expected.check(resumed, backend_, resetsAt, user_.paths().continuationJournal(), probes_);
}

// A message longer than the CLI can be given on its command line is refused when it is scheduled,
// with one sentence. One that an earlier run stored, due now, is started and fails to start three
// times, and is then given up with a sentence in the status; the model never sees it.
TEST_F(RealCodexResuming, RefusesAMessageTheCliCannotTakeAndGivesUpAStoredOneAfterThreeStarts) {
    startDaemon();
    const fs::path idleFolder = folder("idle");
    ASSERT_EQ(execIn(idleFolder).status, 0);
    const Conversation idle = conversationOf(idleFolder, "codex_exec");
    ASSERT_FALSE(idle.id.empty());
    const std::string stored(200000, 's');
    user_.writePendingActions({idle.id}, stored, 20);

    application_ = user_.startApplication("app");
    const json known = statusWhen(
        [&](const json& snapshot) {
            return !snapshot.value("routing", json::object()).value("accounts", json::array()).empty();
        },
        30s);
    admitAccounts();

    // The longest argument Corvane itself can be started with, longer than what codex can be given.
    const ProgramRun scheduled =
        user_.run("corvane", "schedule", {"--worker-schedule", idle.id, "1", std::string(131062, 'm')});
    EXPECT_EQ(scheduled.status, 1);
    EXPECT_THAT(scheduled.standardOutput + scheduled.standardError,
                ::testing::HasSubstr("The message is too long for the Codex CLI, which takes at most 131061 "
                                     "bytes; shorten it"));

    const auto givenUp = [&](const json& snapshot) {
        const std::vector<json> actions = actionsOf(snapshot, idle.id);
        return actions.size() == 1 && actions[0].value("state", "") == "cancelled";
    };
    const json later = statusWhen(givenUp, 120s);
    ASSERT_TRUE(givenUp(later)) << later.dump().substr(0, 3000);
    const json action = actionsOf(later, idle.id)[0];
    EXPECT_EQ(action.value("reason", ""),
              "Codex could not be started for this message 3 times (Argument list too long), so it was not "
              "sent and is not tried again");
    std::vector<std::string> journaled =
        journaledStates(user_.paths().continuationJournal(), action.value("id", ""));
    EXPECT_EQ(std::ranges::count(journaled, "dispatching"), 3) << ::testing::PrintToString(journaled);
    for (const json& request : backend_.modelRequests())
        EXPECT_LT(CodexBackendStandIn::lastUserMessage(request).size(), 131062u);
}

// A conversation of `codex exec` stops at the usage limit and Corvane resumes it through the
// daemon. Once the turn Corvane started has ended, the user goes on with the conversation in their
// own `codex exec resume --last`, in the same home: it takes the conversation and its message
// reaches the model.
TEST_F(RealCodexResuming, TheUsersOwnCodexGoesOnWithAConversationCorvaneResumed) {
    startDaemon();
    const StoppedExec run = execStoppedAtTheLimitThenCorvane();
    const fs::path& execFolder = run.folder;
    const Conversation& stopped = run.stopped;
    const json& armed = run.armed;
    ASSERT_EQ(stopped.failureKind, "usage_limit_exceeded");
    ASSERT_EQ(actionsOf(armed, stopped.id).size(), 1u) << armed.dump();
    admitAccounts();
    const double due = actionsOf(armed, stopped.id)[0]["due"].get<double>();
    const auto over = [&](const json& snapshot) {
        const std::vector<json> actions = actionsOf(snapshot, stopped.id);
        return actions.size() == 1 && actions[0].value("state", "") == "resumed" &&
               actions[0].contains("executionFinishedAt");
    };
    const json resumed = statusWhen(over, until(unixTime(due) + 120));
    ASSERT_TRUE(over(resumed)) << resumed.dump().substr(0, 3000);

    const std::size_t before = backend_.modelRequests().size();
    const ProgramRun user = execWith(execFolder, {"resume", "--last", "Go on with the report."});
    EXPECT_EQ(user.status, 0) << user.standardError;
    const std::vector<json> requests = backend_.modelRequests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(CodexBackendStandIn::lastUserMessage(requests.back()), "Go on with the report.");
    EXPECT_EQ(requests.back().value("client_metadata", json::object()).value("thread_id", ""), stopped.id);
}

TEST_F(RealCodexResuming, SendsNothingWhileTheDaemonIsStoppedAndSaysWhy) {
    const StoppedExec run = execStoppedAtTheLimitThenCorvane();
    const Conversation& stopped = run.stopped;
    ASSERT_EQ(stopped.failureKind, "usage_limit_exceeded");
    const std::vector<json> actions = actionsOf(run.armed, stopped.id);
    ASSERT_EQ(actions.size(), 1u) << run.armed.dump();
    admitAccounts();
    // Two cycles after the continuation fell due.
    const double due = actions[0]["due"].get<double>();
    const json later =
        statusWhen([&](const json& snapshot) { return snapshot.value("heartbeat", 0.0) > due + 10; },
                   until(unixTime(due + 15)));

    EXPECT_EQ(backend_.modelRequests().size(), 1u);
    const std::vector<json> unsent = actionsOf(later, stopped.id);
    ASSERT_EQ(unsent.size(), 1u) << later.dump();
    EXPECT_THAT(unsent[0].value("state", ""), ::testing::AnyOf("pending", "waiting")) << later.dump();
    // Without the daemon the conversations are read from the session history, and the waiting
    // continuation says in one sentence why it was not sent: the one that names the command that
    // starts the daemon.
    EXPECT_EQ(later.value("connection", ""), "Compatibility mode: local session history");
    const std::string reason = unsent[0].value("reason", "");
    EXPECT_EQ(reason, codexDaemonNotRunning) << later.dump();
    EXPECT_EQ(reason.find(". "), std::string::npos) << reason;
}

} // namespace
} // namespace corvane::realCodexContinuationTests
