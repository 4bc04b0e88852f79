/*
 * Reads the start of a file and splits its "#!" line into an interpreter path and one argument
 * string. The bytes read are cut at the first line feed and trimmed, then divided at the first
 * blank or null byte. A FileError on the way gives nothing instead of passing to the caller.
 */
#include "platform/process/ScriptLine.hpp"

#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"

#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

namespace corvane::platform {
namespace {

// The kernel reads no more of a script than this for its first line.
constexpr std::size_t firstLineLimit = 256;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<ScriptLine> ScriptLine::of(const std::filesystem::path& program) {
    std::string head;
    try {
        // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the type
        // check then turns such a file away before anything is read.
        const FileDescriptor file(::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!file || !S_ISREG(statusOf(file, program).st_mode))
            return std::nullopt;
        head = readAtMost(file, firstLineLimit, program);
    } catch (const FileError&) {
        return std::nullopt;
    }
    if (!head.starts_with("#!"))
        return std::nullopt;
    std::string_view line = std::string_view(head).substr(2);
    line = trimmed(line.substr(0, line.find('\n')));
    // The length 3 keeps the null byte in the set. "#!/usr/bin/env python3 -u" gives
    // "/usr/bin/env" and "python3 -u".
    const std::size_t end = line.find_first_of(std::string_view(" \t\0", 3));
    const std::string_view interpreter = line.substr(0, end);
    if (interpreter.empty())
        return std::nullopt;
    const std::string_view argument = end == std::string_view::npos ? std::string_view() : line.substr(end);
    return ScriptLine{std::filesystem::path(interpreter), std::string(trimmed(argument))};
}

} // namespace corvane::platform
