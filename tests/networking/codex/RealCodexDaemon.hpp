#pragma once

#include "tests/support/ChildProgram.hpp"
#include "tests/support/CodexDaemon.hpp"

#include <filesystem>
#include <map>
#include <string>

namespace corvane::testing {

// The real daemon of the Codex tool for a temporary Codex home ("home/.codex" in `folder`),
// started with "codex app-server daemon start" when made and stopped with "codex app-server daemon
// stop" at its end, when every process of the home still running is ended too. The home's model
// provider is a port on 127.0.0.1 where nothing listens and analytics are off, so nothing leaves
// the machine.
class RealCodexDaemon {
public:
    RealCodexDaemon(std::filesystem::path program, std::filesystem::path folder);
    RealCodexDaemon(const RealCodexDaemon&) = delete;
    RealCodexDaemon& operator=(const RealCodexDaemon&) = delete;

    // How "daemon start" ended.
    const ProgramRun& started() const { return started_; }
    // Restarts the daemon ("codex app-server daemon restart"); how that ended.
    ProgramRun restart() const { return run("restart"); }
    const std::filesystem::path& codexHome() const { return codexHome_; }
    std::filesystem::path controlSocket() const;

private:
    ProgramRun run(const std::string& command) const;

    std::filesystem::path program_;
    std::filesystem::path folder_;
    std::filesystem::path codexHome_;
    std::map<std::string, std::string> environment_;
    CodexDaemon daemon_;
    ProgramRun started_;
};

} // namespace corvane::testing
