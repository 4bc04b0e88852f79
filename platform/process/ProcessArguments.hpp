#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace corvane::platform {

// The arguments a process was started with, the name it was started under first; empty
// arguments are dropped. Nothing when the process is gone, is not ours to see,
// or has no arguments to read (a kernel thread).
std::optional<std::vector<std::string>> processArguments(pid_t pid);

// A process's arguments as views into the text they were read into; valid only during the call
// that is handed them.
using ArgumentViews = std::span<const std::string_view>;

// The arguments of every process whose real user is this process's real user and whose
// arguments are `wanted`, in process-id order, skipping those that cannot be read. The arguments
// are looked at first, in place, so a pass over every process copies only those that are wanted
// and reads the owner of those few only.
std::vector<std::vector<std::string>>
currentUserProcessArguments(const std::function<bool(ArgumentViews)>& wanted);

} // namespace corvane::platform
