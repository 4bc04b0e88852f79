#pragma once

// What a running process has used so far, read from /proc: the wake-ups of all its threads (their
// voluntary and involuntary context switches) and its CPU time, user and system together.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>

namespace corvane::bench {

struct ProcessUsage {
    double wakeups = 0;
    double cpuSeconds = 0;
};

// The number after `label` in a /proc status file, 0 when it is not there.
inline double procStatusField(const std::filesystem::path& status, const std::string& label) {
    std::ifstream input(status);
    for (std::string line; std::getline(input, line);) {
        if (line.starts_with(label))
            return std::strtod(line.c_str() + label.size(), nullptr);
    }
    return 0;
}

// The process's CPU time, read from its stat file alone.
inline double cpuSecondsOf(pid_t pid) {
    // utime and stime are the 14th and 15th fields; the name before them may hold spaces.
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14)
            ticks += std::strtod(field.c_str(), nullptr);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline ProcessUsage usageOf(pid_t pid) {
    ProcessUsage usage;
    std::error_code error;
    for (const std::filesystem::directory_entry& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        usage.wakeups += procStatusField(task.path() / "status", "voluntary_ctxt_switches:") +
                         procStatusField(task.path() / "status", "nonvoluntary_ctxt_switches:");
    }
    usage.cpuSeconds = cpuSecondsOf(pid);
    return usage;
}

} // namespace corvane::bench
