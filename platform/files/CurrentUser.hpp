#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace corvane::platform {

// The effective user of this process: the owner every private file and folder must have.
inline uid_t currentUserID() noexcept {
    return ::geteuid();
}

} // namespace corvane::platform
