/*
 * Splits a block of bytes at construction and stores offsets, not pointers, so the line table
 * still fits the bytes after a copy or move.
 */
#include "domain/codex/RolloutLines.hpp"

#include <cstring>

namespace corvane {

RolloutLines::RolloutLines(std::string bytes)
    : bytes_(std::move(bytes)) {
    const char* const start = bytes_.data();
    const char* const end = start + bytes_.size();
    const char* line = start;
    while (line < end) {
        const void* found = std::memchr(line, '\n', static_cast<std::size_t>(end - line));
        const char* const lineEnd = found ? static_cast<const char*>(found) : end;
        if (lineEnd != line)
            lines_.emplace_back(static_cast<std::size_t>(line - start),
                                static_cast<std::size_t>(lineEnd - line));
        // After a last line without a line feed this is one past end, which ends the loop.
        line = lineEnd + 1;
    }
}

} // namespace corvane
