/*
 * Runs daemon commands for one codex home as child processes and clears up when the object goes.
 * The home comes from the environment given; the destructor stops the daemon, ends what still runs
 * in the home, then removes the sockets that the home's links name and their lock files.
 */
#include "tests/support/CodexDaemon.hpp"

#include "platform/process/ChildProcess.hpp"

#include <chrono>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace corvane::testing {

namespace fs = std::filesystem;

namespace {

fs::path codexHome(const std::map<std::string, std::string>& environment) {
    const auto home = environment.find("CODEX_HOME");
    if (home == environment.end() || home->second.empty())
        throw std::invalid_argument("the daemon's environment names no CODEX_HOME");
    return home->second;
}

} // namespace

// home_ is read from environment_, since the parameter has been moved from by then; this relies on
// environment_ being declared before home_, and home_ before processes_.
CodexDaemon::CodexDaemon(fs::path program, std::map<std::string, std::string> environment)
    : program_(std::move(program))
    , environment_(std::move(environment))
    , home_(codexHome(environment_))
    , processes_(home_) {}

CodexDaemon::~CodexDaemon() {
    command("stop");
    try {
        processes_.end();
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
    }
    // A process that removes its socket when it ends has done so; one killed has left it.
    std::error_code error;
    // Removal errors are dropped, so one file that stays does not keep the rest from being tried.
    for (const fs::path& socket : codexDaemonSockets(home_)) {
        fs::remove(socket, error);
        fs::remove(socket.string() + ".lock", error);
    }
}

platform::ChildResult CodexDaemon::command(const std::string& action) const {
    return platform::ChildProcess::runToEnd({.program = program_,
                                             .arguments = {"app-server", "daemon", action},
                                             .environment = environment_,
                                             .timeLimit = std::chrono::seconds(180)});
}

std::vector<fs::path> codexDaemonSockets(const fs::path& codexHome) {
    std::vector<fs::path> sockets;
    for (const char* link :
         {"app-server-control/app-server-control.sock", "app-server-daemon/daemon-updater.sock"}) {
        std::error_code error;
        // A missing link sets the error and is passed over; so is a relative target, which
        // remove() would resolve against the current directory.
        const fs::path socket = fs::read_symlink(codexHome / link, error);
        if (!error && socket.is_absolute())
            sockets.push_back(socket);
    }
    return sockets;
}

} // namespace corvane::testing
