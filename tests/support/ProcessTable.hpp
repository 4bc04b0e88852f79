#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The system's table of processes, as tests look through it for the processes they made.
namespace corvane::testing {

// The id of every process that runs or awaits its reaping now, in no particular order.
std::vector<pid_t> processIds();

// "process <id>:" and the arguments the process was started with, for a test's message.
std::string commandLine(pid_t pid);

} // namespace corvane::testing
