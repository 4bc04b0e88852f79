#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane::platform {

// The arguments a process was started with, the name it was started under first; empty
// arguments are dropped. Nothing when the process is gone, is not ours to see,
// or has no arguments to read (a kernel thread).
std::optional<std::vector<std::string>> processArguments(pid_t pid);

// The arguments of every process whose real user is this process's real user and whose
// arguments are `wanted`, in process-id order, skipping those that cannot be read. The arguments
// are looked at first, so the owner of a process is read only for the few that are wanted.
std::vector<std::vector<std::string>>
currentUserProcessArguments(const std::function<bool(const std::vector<std::string>&)>& wanted);

} // namespace corvane::platform
