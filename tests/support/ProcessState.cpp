#include "tests/support/ProcessState.hpp"

#include <fstream>
#include <iterator>
#include <string>

namespace corvane::testing {

bool pausing(pid_t pid) {
    std::ifstream channel("/proc/" + std::to_string(pid) + "/wchan");
    std::string name;
    return std::getline(channel, name) && name.find("nanosleep") != std::string::npos;
}

bool endedUnreaped(pid_t pid) {
    // The state follows the command's name, which is in parentheses and may hold anything.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'Z';
}

} // namespace corvane::testing
