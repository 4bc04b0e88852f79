#include "domain/cursor/CursorProcessIdentity.hpp"

#include "platform/process/ProcessStartTime.hpp"

#include <charconv>
#include <iterator>

namespace corvane {
namespace {

void appendDecimal(std::string& text, std::int64_t number) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    text.append(digits, end);
}

} // namespace

std::optional<CursorProcessIdentity> CursorProcessIdentity::lookup(std::int32_t processID) {
    const auto started = platform::processStartTime(processID);
    if (!started) return std::nullopt;
    return CursorProcessIdentity{processID, started->seconds, started->microseconds};
}

bool CursorProcessIdentity::isRunning() const { return lookup(pid) == *this; }

std::string CursorProcessIdentity::key() const {
    std::string text;
    appendDecimal(text, pid);
    text += '-';
    appendDecimal(text, startedSeconds);
    text += '-';
    appendDecimal(text, startedMicroseconds);
    return text;
}

} // namespace corvane
