#pragma once

#include <string_view>

namespace corvane::platform {

enum class LogLevel { info, error };

// One category of the application's sparse log. Messages carry no secrets and no tool input.
class Logger {
public:
    virtual ~Logger() = default;
    virtual void log(LogLevel level, std::string_view message) = 0;

    void info(std::string_view message) { log(LogLevel::info, message); }
    void error(std::string_view message) { log(LogLevel::error, message); }
};

} // namespace corvane::platform
