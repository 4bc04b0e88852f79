#pragma once

#include <sys/resource.h>

namespace corvane::testing {

// Lowers the largest file this process may write, so a write fails part-way with EFBIG
// (SIGXFSZ is ignored meanwhile instead of ending the process).
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

} // namespace corvane::testing
