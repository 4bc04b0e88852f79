// What a Cursor "beforeSubmitPrompt" hook costs the agent that waits for it as the registry
// grows: Cursor's agent tool (the fake one, signed in to the registry's bound account) runs the
// built hook tool for a burst of prompts of one chat, each answered by the running application,
// which records the prompts and saves the registry in batches. Once with a registry of 500
// command-line chats (about 5.5 MB) and once with none, in the same run. Goal: the large registry
// within 2 times the empty one, per hook.
#include "bench/RunningApplication.hpp"
#include "domain/cursor/CursorRegistryState.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/cursor/CursorInstallation.hpp"
#include "storage/cursor/CursorLocations.hpp"
#include "storage/cursor/CursorRegistry.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using bench::Invocation;
using bench::RunningApplication;

constexpr std::string_view email = "alice@example.com";
constexpr std::string_view team = "7";
constexpr int promptsPerRun = 20;

std::string conversation(int index) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", index);
    return text;
}

// The application running for a user signed in to Cursor: the fake agent tool as
// ".local/bin/agent", the desktop app's state database and the agent tool's configuration naming
// the same e-mail and team, and a registry bound to that account holding `chats` observed
// command-line chats of a workspace.
class CursorUser {
public:
    explicit CursorUser(int chats)
        : application_({}, false) {
        const fs::path home = application_.file("home");
        installation_ = {.home = home,
                         .app = CursorLocations::defaultApp(),
                         .userData = application_.file("config") / "Cursor/User"};
        fs::create_directories(home / ".local/bin");
        fs::copy_file(CORVANE_FAKE_AGENT, home / ".local/bin/agent");
        fs::create_directories(workspace());
        signIn();
        plantRegistry(chats);
        application_.start();
    }

    bool listening() const { return application_.listening(); }
    fs::path workspace() const { return application_.file("home") / "work"; }

    // The agent tool's invocation that runs the hook tool once for each line of `events`.
    Invocation hooks(const fs::path& events) const {
        std::vector<std::string> environment = application_.environment();
        environment.push_back("FAKE_AGENT_HOOK=" CORVANE_BIN_DIR "/corvane-hook");
        environment.push_back("FAKE_AGENT_HOOK_EVENTS=" + events.string());
        environment.push_back("FAKE_AGENT_LOG=/dev/null");
        return Invocation(installation_.cli().string(), {"--run-hooks"}, std::move(environment));
    }

    // A burst of prompts of the chat, in a file of hook events; the turns are `tag` and a number.
    fs::path promptEvents(const std::string& chat, int count, const std::string& tag = "gen") const {
        const fs::path file = application_.file("events-" + chat + "-" + tag + ".jsonl");
        std::ofstream out(file);
        for (int index = 0; index < count; ++index) {
            out << nlohmann::json{{"hook_event_name", "beforeSubmitPrompt"},
                                  {"conversation_id", chat},
                                  {"generation_id", tag + "-" + std::to_string(index)},
                                  {"user_email", email},
                                  {"workspace_roots", {workspace().string()}},
                                  {"prompt", "Fix the failing tests, then run them again."}}
                       .dump()
                << '\n';
        }
        return file;
    }

    // Waits until the application has read the account and records the chat's prompts.
    bool awaitRecording(const std::string& chat) const {
        const fs::path registry = registryPath();
        const auto before = fs::last_write_time(registry);
        const Invocation invocation = hooks(promptEvents(chat, 1));
        for (int attempt = 0; attempt < 100; ++attempt) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            bench::waitFor(invocation.spawn(&actions));
            posix_spawn_file_actions_destroy(&actions);
            if (fs::last_write_time(registry) != before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    fs::path registryPath() const { return application_.file("data") / "Corvane/cursor/registry.json"; }

private:
    std::string accountID() const {
        return "team:" + std::string(team) + ":user:" + CursorAccount::digest(email);
    }

    void signIn() const {
        fs::create_directories(installation_.database().parent_path());
        sqlite3* database = nullptr;
        if (sqlite3_open(installation_.database().c_str(), &database) != SQLITE_OK)
            throw std::runtime_error("cannot create Cursor's state database");
        const std::string sql = "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
                                "INSERT INTO ItemTable VALUES ('cursorAuth/cachedEmail', '" +
                                std::string(email) + "'), ('adminSettings.cachedTeamId', '\"" +
                                std::string(team) + "\"');";
        const int status = sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(database);
        if (status != SQLITE_OK)
            throw std::runtime_error("cannot sign Cursor in");
        fs::create_directories(installation_.dataRoot());
        std::ofstream(installation_.dataRoot() / "cli-config.json")
            << nlohmann::json{{"serverConfigCache", {{"teamId", team}}}}.dump();
    }

    // Each chat carries a few prompts and an answer, about 11 kB in the file.
    void plantRegistry(int chats) const {
        CursorRegistry registry(registryPath(), ::getuid(), installation_.dataRoot().string());
        CursorRegistryState state = registry.load();
        state.authorizedAccountID = accountID();
        for (int index = 0; index < chats; ++index) {
            const AgentTargetIdentity identity = AgentTargetIdentity::make(
                AgentProvider::cursor, AgentExecutionSurface::cli, accountID(), conversation(index),
                ::getuid(), workspace().string(), installation_.dataRoot().string(),
                installation_.cli().string(), platform::canonicalPath);
            CursorSessionObservation session;
            session.state.thread = CodexThreadState{.id = ConversationRef::fromKey(identity.key())};
            session.state.thread.identity = identity;
            session.state.thread.workspace = identity.workspace;
            session.state.thread.known = true;
            session.state.thread.name = "Cursor CLI";
            session.state.thread.latestTurn = "gen-3";
            for (int turn = 1; turn <= 3; ++turn) {
                session.state.thread.messages.push_back({.turn = "gen-" + std::to_string(turn),
                                                         .text = std::string(2500, 'p'),
                                                         .startedAt = std::nullopt});
            }
            session.state.workspace = identity.workspace;
            session.state.phase = CodexWorkState::Phase::completed;
            session.state.finalResponse = std::string(3000, 'a');
            session.observedAt = Date::fromUnixSeconds(1800000000);
            state.sessions.push_back(std::move(session));
        }
        fs::create_directories(registryPath().parent_path());
        registry.save(state);
    }

    RunningApplication application_;
    CursorInstallation installation_;
};

struct HookTimes {
    double millisecondsPerHook = 0;
    double lastRecordedAfterMilliseconds = 0; // from the last answer to the last prompt on disk
};

// Whether the registry file holds the text, looked for on every change of the file for at most
// 10 s.
bool awaitInRegistry(const CursorUser& user, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<fs::file_time_type> seen;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        const fs::file_time_type written = fs::last_write_time(user.registryPath(), error);
        if (!error && written != seen) {
            seen = written;
            std::ifstream file(user.registryPath());
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (bytes.find(text) != std::string::npos)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Milliseconds per hook over `runs` runs of the agent tool, each with promptsPerRun prompts of
// the registry's last chat (a chat of its own when it holds none), and how long after the last
// answer the last prompt reached the registry; nothing when the application never recorded a
// prompt.
std::optional<HookTimes> measureHooks(const CursorUser& user, int chats, int runs) {
    const std::string chat = conversation(chats > 0 ? chats - 1 : 0);
    if (!user.listening() || !user.awaitRecording(chat))
        return std::nullopt;
    std::vector<Invocation> invocations;
    for (int run = 0; run < runs; ++run)
        invocations.push_back(
            user.hooks(user.promptEvents(chat, promptsPerRun, "run" + std::to_string(run))));
    const std::string lastTurn =
        "\"run" + std::to_string(runs - 1) + "-" + std::to_string(promptsPerRun - 1) + "\"";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    bool succeeded = true;
    for (const Invocation& invocation : invocations) {
        const int status = bench::waitFor(invocation.spawn(&actions));
        succeeded = succeeded && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const auto answered = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!succeeded || !awaitInRegistry(user, lastTurn))
        return std::nullopt;
    const std::chrono::duration<double, std::milli> elapsed = answered - start;
    const std::chrono::duration<double, std::milli> lag = std::chrono::steady_clock::now() - answered;
    return HookTimes{.millisecondsPerHook = elapsed.count() / (runs * promptsPerRun),
                     .lastRecordedAfterMilliseconds = lag.count()};
}

void BM_PromptHookRegistrySize(benchmark::State& state) {
    constexpr int chats = 500;
    constexpr int runs = 5;
    const CursorUser empty(0);
    const CursorUser large(chats);
    for (auto _ : state) {
        const std::optional<HookTimes> emptyTimes = measureHooks(empty, 0, runs);
        const std::optional<HookTimes> largeTimes = measureHooks(large, chats, runs);
        if (!emptyTimes || !largeTimes) {
            state.SkipWithError("the application did not record the prompts");
            return;
        }
        state.counters["empty_ms_per_hook"] = emptyTimes->millisecondsPerHook;
        state.counters["large_ms_per_hook"] = largeTimes->millisecondsPerHook;
        state.counters["large_vs_empty"] = largeTimes->millisecondsPerHook / emptyTimes->millisecondsPerHook;
        state.counters["empty_last_recorded_after_ms"] = emptyTimes->lastRecordedAfterMilliseconds;
        state.counters["large_last_recorded_after_ms"] = largeTimes->lastRecordedAfterMilliseconds;
        // The whole burst until its last prompt is on disk, large against empty.
        const auto untilOnDisk = [](const HookTimes& times) {
            return times.millisecondsPerHook * runs * promptsPerRun + times.lastRecordedAfterMilliseconds;
        };
        state.counters["large_vs_empty_until_on_disk"] = untilOnDisk(*largeTimes) / untilOnDisk(*emptyTimes);
        state.counters["large_registry_bytes"] = static_cast<double>(fs::file_size(large.registryPath()));
    }
}

} // namespace

BENCHMARK(BM_PromptHookRegistrySize)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
