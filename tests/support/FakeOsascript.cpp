#include "tests/support/FakeOsascript.hpp"

#include "tests/support/BuildPaths.hpp"
#include "tests/support/Patience.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

namespace corvane::testing {

namespace fs = std::filesystem;

FakeOsascript::FakeOsascript(const fs::path& folder)
    : folder_(folder) {
    fs::create_directories(folder_);
    // Without an overwrite option this throws when the folder already holds an osascript, so each
    // object needs a fresh one.
    fs::copy_file(corvane::testing::fakesFolder() / "osascript", folder_ / "osascript");
    fs::permissions(folder_ / "osascript", fs::perms::owner_all);
}

void FakeOsascript::answer(const std::string& output) const {
    std::ofstream(folder_ / "osascript-output", std::ios::binary) << output;
}

void FakeOsascript::fail(const std::string& errorLine) const {
    std::ofstream(folder_ / "osascript-error", std::ios::binary) << errorLine;
}

void FakeOsascript::hang() const {
    std::ofstream(folder_ / "osascript-hang");
}

std::vector<std::string> FakeOsascript::scripts() const {
    std::ifstream file(folder_ / "osascript-scripts", std::ios::binary);
    std::vector<std::string> scripts;
    // Scripts may span lines, so a 0x1E byte ends each one. A missing file gives an empty list.
    for (std::string script; std::getline(file, script, '\x1e');)
        scripts.push_back(script);
    return scripts;
}

std::vector<pid_t> FakeOsascript::pids() const {
    std::ifstream file(folder_ / "osascript-pids");
    std::vector<pid_t> pids;
    for (pid_t pid = 0; file >> pid;)
        pids.push_back(pid);
    return pids;
}

pid_t FakeOsascript::firstRun() const {
    pid_t pid = 0;
    // On giving up, pid still holds the 0 of the last try.
    eventually([&] {
        const std::vector<pid_t> runs = pids();
        pid = runs.empty() ? 0 : runs.front();
        return pid != 0;
    });
    return pid;
}

bool FakeOsascript::reaped(pid_t pid) {
    // A child that ended but is not reaped yet still answers kill(pid, 0).
    return eventually([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; });
}

} // namespace corvane::testing
