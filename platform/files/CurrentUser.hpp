#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace corvane::platform {

// The effective user of this process: the owner every private file and folder must have.
inline uid_t currentUserID() noexcept {
    return ::geteuid();
}

// The real user of this process, who started it. The same as the effective user unless the
// program runs with another user's rights; records that name their writer hold this one.
inline uid_t realUserID() noexcept {
    return ::getuid();
}

} // namespace corvane::platform
