#include "tests/support/ScopedFileSizeLimit.hpp"

#include <csignal>

namespace corvane::testing {

ScopedFileSizeLimit::ScopedFileSizeLimit(rlim_t bytes)
    : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Only the soft limit drops; keeping the hard one lets the destructor raise it again.
    const rlimit lowered{bytes, previous_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    // Restored last, once the lowered limit is gone.
    std::signal(SIGXFSZ, previousHandler_);
}

} // namespace corvane::testing
