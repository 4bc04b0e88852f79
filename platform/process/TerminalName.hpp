#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace corvane::platform {

// The name below /dev of the character device with this number ("pts/3", "tty1"), looked up
// in /dev/pts and then in /dev itself; nothing when neither holds it.
std::optional<std::string> characterDeviceName(dev_t device);

// The device name of the process's controlling terminal; nothing when the process cannot be
// read, has no terminal, or its terminal has no name under /dev.
std::optional<std::string> controllingTerminalName(pid_t pid);

} // namespace corvane::platform
