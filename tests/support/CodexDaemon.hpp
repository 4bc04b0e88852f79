#pragma once

#include "platform/process/ChildResult.hpp"

#include <filesystem>
#include <map>
#include <string>

namespace corvane::testing {

// The app-server daemon of the real codex tool for one Codex home (`codex app-server daemon
// <action>`, run with the environment given, which names the home in CODEX_HOME). Nothing is
// started by making the object; when it goes, the daemon is stopped and every process still
// running from the home's own copy of the tool is ended.
class CodexDaemon {
public:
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
};

} // namespace corvane::testing
