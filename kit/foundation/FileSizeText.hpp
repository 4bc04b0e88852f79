#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// A byte count as a file browser shows a file's size, in the locale's words and numbers: under
// 1000 in bytes ("999 bytes", "1 byte"), otherwise in 1000-based units with as many fraction
// digits as the unit deserves: kilobytes whole, megabytes to one digit, gigabytes and larger to
// two ("12 kB", "1.5 MB", "2.35 GB"), trailing zeros left out. A value that rounds up to 1000 of
// its unit is written in the next one ("1 MB" for 999,999 bytes). Negative counts keep their
// sign. An empty locale means the user's.
std::string formattedAsFileSize(std::int64_t bytes, const std::string& locale = std::string());

} // namespace corvane
