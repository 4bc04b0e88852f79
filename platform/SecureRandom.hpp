#pragma once

#include <cstddef>

namespace corvane::platform {

// Fills the buffer with bytes from the kernel's cryptographically secure generator.
void fillRandom(void* buffer, std::size_t size);

} // namespace corvane::platform
