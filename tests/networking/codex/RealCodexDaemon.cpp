/*
 * Builds a throwaway Codex home, writes its configuration and starts the daemon in it, all within
 * the constructor. Each daemon command passes through one helper that uses the same program,
 * environment and folder. A start that ends with a failing status does not throw: the result is
 * stored for the caller to check.
 */
#include "tests/networking/codex/RealCodexDaemon.hpp"

#include <chrono>
#include <fstream>
#include <utility>

namespace corvane::testing {

RealCodexDaemon::RealCodexDaemon(std::filesystem::path program, std::filesystem::path folder)
    : program_(std::move(program))
    , folder_(std::move(folder))
    , codexHome_(folder_ / "home" / ".codex")
    , environment_{{"HOME", (folder_ / "home").string()},
                   {"CODEX_HOME", codexHome_.string()},
                   {"PATH", "/usr/bin:/bin"},
                   {"TMPDIR", (folder_ / "tmp").string()}}
    , daemon_(program_, environment_) {
    std::filesystem::create_directories(codexHome_ / "sessions");
    std::filesystem::create_directories(folder_ / "tmp");
    // The unnamed stream closes at the end of this statement, so the file is written out before
    // the daemon starts.
    std::ofstream(codexHome_ / "config.toml") << "model_provider = \"stand-in\"\n"
                                                 "model = \"stand-in-model\"\n"
                                                 "[analytics]\nenabled = false\n"
                                                 "[model_providers.stand-in]\n"
                                                 "name = \"Stand-in\"\n"
                                                 "base_url = \"http://127.0.0.1:9/v1\"\n"
                                                 "wire_api = \"responses\"\n";
    started_ = run("start");
}

std::filesystem::path RealCodexDaemon::controlSocket() const {
    return codexHome_ / "app-server-control" / "app-server-control.sock";
}

ProgramRun RealCodexDaemon::run(const std::string& command) const {
    return runProgram(program_,
                      ProgramOptions{.arguments = {"app-server", "daemon", command},
                                     .environment = environment_,
                                     .timeLimit = std::chrono::seconds(120),
                                     .workingDirectory = folder_},
                      folder_);
}

} // namespace corvane::testing
