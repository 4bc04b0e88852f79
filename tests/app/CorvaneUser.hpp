#pragma once

#include "domain/approval/ActivityEntry.hpp"
#include "domain/json/Codec.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A user of the built programs, for the tests that run them end to end.
namespace corvane::testing {

using namespace std::chrono_literals;

inline const std::string bashRequest =
    R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/work/app","tool_name":"Bash",)"
    R"("tool_input":{"command":"ls"}})";

// What the hook tool prints for Claude Code when a request is approved.
inline const std::string allowLine =
    R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})"
    "\n";

inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return static_cast<mode_t>(-1);
    return status.st_mode & 07777;
}

// A user of her own: a temporary home and XDG folders, no display, no system bus (its address
// names a socket that does not exist, so the machine's own bus and session manager never reach the
// program), and the settings given.
class CorvaneUser {
public:
    explicit CorvaneUser(const std::string& settingsJSON) {
        std::filesystem::create_directories(folder / "config" / "Corvane");
        std::filesystem::create_directories(folder / "home");
        nlohmann::ordered_json defaults;
        defaults["settings.v2"] = settingsJSON;
        std::ofstream(folder / "config" / "Corvane" / "defaults.json") << defaults.dump();
    }

    std::map<std::string, std::string> environment() const {
        std::map<std::string, std::string> environment{{"HOME", (folder / "home").string()},
                                                       {"XDG_DATA_HOME", (folder / "data").string()},
                                                       {"XDG_CONFIG_HOME", (folder / "config").string()},
                                                       {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
                                                       {"DBUS_SYSTEM_BUS_ADDRESS", absentSystemBus()},
                                                       {"PATH", "/usr/bin:/bin"}};
        for (const auto& [name, value] : extraVariables)
            environment[name] = value;
        return environment;
    }

    // Variables of the user's environment besides the folders above, or in place of them.
    std::map<std::string, std::string> extraVariables;

    // The system bus address of the user's environment: a socket in the user's folder that
    // nothing listens on.
    std::string absentSystemBus() const { return "unix:path=" + (folder / "no-system-bus").string(); }

    AppPaths paths() const { return AppPaths(folder / "data" / "Corvane"); }

    // Starts corvane and waits until it listens for hooks.
    std::unique_ptr<StartedProgram> startApplication(const std::string& name) const {
        std::filesystem::create_directories(folder / name);
        auto program = std::make_unique<StartedProgram>(
            builtProgram("corvane"), ProgramOptions{{}, environment(), std::string()}, folder / name);
        EXPECT_TRUE(eventually([this] { return std::filesystem::exists(paths().hookSocket()); }))
            << "corvane does not listen for hooks";
        return program;
    }

    // The continuation journal as the application keeps it, holding one pending action, due a day
    // from now unless told otherwise, for each of the conversations: what the application finds at
    // its start after a restart. The Codex home is the default one of the user's home.
    void writePendingActions(const std::vector<std::string>& threads,
                             const std::string& message = "Please go on with the next step.",
                             double dueInSeconds = 86400) const {
        std::vector<ContinuationAction> actions;
        for (const std::string& thread : threads)
            actions.push_back(pendingAction(thread, message, dueInSeconds));
        writeActions(actions);
    }

    // A pending action of the conversation, as a schedule made now would leave it.
    static ContinuationAction pendingAction(const std::string& thread, const std::string& message,
                                            double dueInSeconds) {
        const Date now = Date::fromUnixSeconds(static_cast<double>(::time(nullptr)));
        return ContinuationAction{.id = platform::randomUuid(),
                                  .thread = ConversationRef::fromKey(thread),
                                  .name = std::nullopt,
                                  .message = message,
                                  .failureID = std::nullopt,
                                  .due = now.advanced(dueInSeconds),
                                  .date = now,
                                  .state = ContinuationState::pending,
                                  .reason = "Scheduled"};
    }

    // The continuation journal holding these actions, as writePendingActions() writes it.
    void writeActions(const std::vector<ContinuationAction>& actions) const {
        const std::string codexHome = std::filesystem::canonical(folder / "home").string() + "/.codex";
        std::filesystem::create_directories(paths().root());
        std::ofstream journal(paths().continuationJournal(), std::ios::binary);
        const Date now = Date::fromUnixSeconds(static_cast<double>(::time(nullptr)));
        for (const ContinuationAction& action : actions) {
            journal << json::encodeText(ContinuationJournal::Record{
                           .owner = ::getuid(), .codexHome = codexHome, .action = action, .date = now})
                    << '\n';
        }
    }

    // Runs a built program to its end, its streams kept in the scratch folder of that name.
    // The program's own bounds (a headless client's wait for room and for the reply, a hook's
    // deadline) decide how long it takes; the time limit only ends a hang.
    ProgramRun run(const std::string& program, const std::string& scratch, std::vector<std::string> arguments,
                   std::string input = {}) const {
        std::filesystem::create_directories(folder / scratch);
        return runProgram(builtProgram(program),
                          ProgramOptions{std::move(arguments), environment(), std::move(input), hangLimit()},
                          folder / scratch);
    }

    // The running application's worker status (`corvane --worker-status`); an empty object when
    // it cannot be read.
    nlohmann::json workerStatus() const {
        const ProgramRun status = run("corvane", "status", {"--worker-status"});
        EXPECT_EQ(status.status, 0) << status.standardError;
        const nlohmann::json snapshot = nlohmann::json::parse(status.standardOutput, nullptr, false);
        return snapshot.is_object() ? snapshot : nlohmann::json::object();
    }

    // The worker status once the condition holds of it, or the last one after `limit` (never less
    // than the wait against a hang): the application runs on the wall clock, and only its status
    // tells when it is done.
    nlohmann::json workerStatusWhen(const std::function<bool(const nlohmann::json&)>& condition,
                                    std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + std::max(limit, hangLimit());
        nlohmann::json snapshot = workerStatus();
        while (!condition(snapshot) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            snapshot = workerStatus();
        }
        return snapshot;
    }

    ProgramRun askForBash() const {
        return run("corvane-hook", "hook", {"--corvane-hook-v2", "--agent", "claude"}, bashRequest);
    }

    // The settings as the application last saved them.
    nlohmann::json savedSettings() const {
        std::ifstream stream(folder / "config" / "Corvane" / "defaults.json");
        return nlohmann::json::parse(nlohmann::json::parse(stream).at("settings.v2").get<std::string>());
    }

    std::vector<ActivityEntry> activity() const {
        std::ifstream stream(paths().activityLog());
        std::vector<ActivityEntry> entries;
        for (std::string line; std::getline(stream, line);)
            entries.push_back(json::decodeText<ActivityEntry>(line, {json::DateForm::iso8601}));
        return entries;
    }

    // The activity log once it holds `count` entries: the application writes it off its interface
    // thread, so an entry can land a moment after the answer it records. Gives up on a hang.
    std::vector<ActivityEntry> activity(std::size_t count) const {
        std::vector<ActivityEntry> entries;
        eventually([&] {
            entries = activity();
            return entries.size() >= count;
        });
        return entries;
    }

    TemporaryDirectory folder;
};

} // namespace corvane::testing
