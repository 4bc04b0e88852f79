#pragma once

namespace corvane::platform {

// Keeps freed heap memory for reuse instead of handing it back to the kernel after every large
// free. The application's polls free and allocate megabytes each round (the worker snapshot every
// two seconds, a desktop scan of tens of thousands of elements every second); with the
// allocator's defaults each round returns those pages and faults them back in, which on a virtual
// machine costs more than the work itself. Up to 16 MiB of free memory stays with each arena, and
// only blocks of 4 MiB or more are mapped on their own. Call once, early in main.
void keepFreedMemoryForReuse();

} // namespace corvane::platform
