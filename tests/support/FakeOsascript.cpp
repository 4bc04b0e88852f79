#include "tests/support/FakeOsascript.hpp"

#include <fstream>
#include <sstream>

namespace corvane::testing {

namespace fs = std::filesystem;

FakeOsascript::FakeOsascript(const fs::path& folder)
    : folder_(folder) {
    fs::create_directories(folder_);
    fs::copy_file(fs::path(CORVANE_FAKES_DIR) / "osascript", folder_ / "osascript");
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

} // namespace corvane::testing
