/*
 * Appends each message with its level to a public list; messages() copies out the texts alone, in
 * logging order.
 */
#include "tests/support/RecordingLogger.hpp"

namespace corvane::testing {

void RecordingLogger::log(platform::LogLevel level, std::string_view message) {
    lines.emplace_back(level, message);
}

std::vector<std::string> RecordingLogger::messages() const {
    std::vector<std::string> texts;
    for (const auto& [level, text] : lines)
        texts.push_back(text);
    return texts;
}

} // namespace corvane::testing
