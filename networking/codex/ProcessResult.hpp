#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// How one run of an outside command-line tool ended, as far as its caller relies on it.
struct ProcessResult {
    // The exit status, or the number of the signal that ended the tool.
    std::int32_t status = 0;
    // The end of what the tool wrote to its standard error, as UTF-8 text.
    std::string standardError;

    friend bool operator==(const ProcessResult&, const ProcessResult&) = default;
};

} // namespace corvane
