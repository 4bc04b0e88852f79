#include "platform/MemoryPolicy.hpp"

#include <malloc.h>

namespace corvane::platform {

void keepFreedMemoryForReuse() {
    constexpr int separatelyMappedBytes = 4 << 20;
    constexpr int retainedFreeBytes = 16 << 20;
    // Setting either threshold also turns off glibc's own adjustment of them.
    ::mallopt(M_MMAP_THRESHOLD, separatelyMappedBytes);
    ::mallopt(M_TRIM_THRESHOLD, retainedFreeBytes);
}

} // namespace corvane::platform
