#pragma once

#include <cstddef>
#include <string>

namespace corvane {

// The JSON input of the headless commands that take one.
struct StandardInput {
    // The most input a command reads; exactly this much is accepted.
    static constexpr std::size_t maximumSize = 1024 * 1024;

    // Reads the open descriptor to its end, in chunks of at most 64 KiB. More than maximumSize
    // bytes throws Refusal (invalid) "JSON input exceeds 1 MiB"; a failed read throws
    // the file error. The descriptor stays open.
    static std::string read(int descriptor);
};

} // namespace corvane
