#pragma once

#include "platform/log/Logger.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::testing {

// A logger that keeps every line it is given.
class RecordingLogger final : public platform::Logger {
public:
    void log(platform::LogLevel level, std::string_view message) override;

    std::vector<std::string> messages() const;

    std::vector<std::pair<platform::LogLevel, std::string>> lines;
};

} // namespace corvane::testing
