#pragma once

#include "platform/process/ChildResult.hpp"
#include "tests/support/FolderProcesses.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvane::testing {

// The app-server daemon of the real codex tool for one Codex home (`codex app-server daemon
// <action>`, run with the environment given, which names the home in CODEX_HOME). Nothing is
// started by making the object; when it goes, the daemon is stopped and every process of the home
// still running is ended, whoever started it: "stop" leaves the daemon's update loop running, in a
// session of its own, and the interactive tool starts the daemon by itself.
class CodexDaemon {
public:
    // Throws std::invalid_argument when the environment names no Codex home.
    CodexDaemon(std::filesystem::path program, std::map<std::string, std::string> environment);
    ~CodexDaemon();
    CodexDaemon(const CodexDaemon&) = delete;
    CodexDaemon& operator=(const CodexDaemon&) = delete;

    // Runs the daemon command ("start", "stop", ...) to its end. Its output is dropped: the daemon
    // that "start" leaves running would hold a captured stream open.
    platform::ChildResult command(const std::string& action) const;

private:
    std::filesystem::path program_;
    std::map<std::string, std::string> environment_;
    std::filesystem::path home_;
    FolderProcesses processes_;
};

// The sockets that the daemon of a Codex home and its update loop keep in a shared temporary
// folder outside the home, as the home's links name them now; each has a lock file beside it
// (the socket's path and ".lock"). "daemon stop" removes the daemon's, and the update loop removes
// its own when asked to end; a process that is killed leaves them, and its link.
std::vector<std::filesystem::path> codexDaemonSockets(const std::filesystem::path& codexHome);

} // namespace corvane::testing
