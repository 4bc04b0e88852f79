#include "tests/support/CodexDaemon.hpp"

#include "platform/process/ChildProcess.hpp"

#include <chrono>
#include <csignal>
#include <string_view>

namespace corvane::testing {

namespace fs = std::filesystem;

CodexDaemon::CodexDaemon(fs::path program, std::map<std::string, std::string> environment)
    : program_(std::move(program))
    , environment_(std::move(environment)) {}

CodexDaemon::~CodexDaemon() {
    const auto home = environment_.find("CODEX_HOME");
    if (home == environment_.end() || home->second.empty()) {
        command("stop");
        return;
    }
    // The control socket lives in a shared temporary folder, where "stop" leaves it and its lock.
    std::error_code error;
    const fs::path socket =
        fs::read_symlink(fs::path(home->second) / "app-server-control" / "app-server-control.sock", error);
    command("stop");
    if (!error && socket.is_absolute()) {
        fs::remove(socket, error);
        fs::remove(socket.string() + ".lock", error);
    }
    // The daemon's helper may outlive "stop"; it runs from the tool's copy inside the home.
    const std::string inside = fs::path(home->second).lexically_normal().string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const fs::path running = fs::read_symlink(entry.path() / "exe", error);
        const std::string name = entry.path().filename().string();
        if (!error && running.string().starts_with(inside) &&
            name.find_first_not_of("0123456789") == std::string::npos)
            ::kill(std::stoi(name), SIGKILL);
    }
}

platform::ChildResult CodexDaemon::command(const std::string& action) const {
    return platform::ChildProcess::runToEnd({.program = program_,
                                             .arguments = {"app-server", "daemon", action},
                                             .environment = environment_,
                                             .timeLimit = std::chrono::seconds(180)});
}

} // namespace corvane::testing
