#include "tests/support/ProcessState.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace corvane::testing {

namespace {

// Whether the process sleeps in a kernel function whose name holds `part`.
bool waitsIn(pid_t pid, std::string_view part) {
    std::ifstream channel("/proc/" + std::to_string(pid) + "/wchan");
    std::string name;
    return std::getline(channel, name) && name.find(part) != std::string::npos;
}

} // namespace

bool pausing(pid_t pid) {
    return waitsIn(pid, "nanosleep");
}

bool readingLocalSocket(pid_t pid) {
    return waitsIn(pid, "unix_stream_");
}

bool endedUnreaped(pid_t pid) {
    // The state follows the command's name, which is in parentheses and may hold anything.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'Z';
}

} // namespace corvane::testing
