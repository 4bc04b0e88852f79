#pragma once

#include "platform/log/Logger.hpp"

#include <string>
#include <string_view>

namespace corvane::platform {

// The subsystem of every line the application writes to the system log.
inline constexpr std::string_view applicationLogSubsystem = "com.mirelund.corvane";

// A logger of the system log (syslog), for one subsystem and category. Every line names both,
// "<subsystem>[<category>] <message>", since syslog has no fields of its own for them.
class SystemLog final : public Logger {
public:
    SystemLog(std::string subsystem, std::string category);

    void log(LogLevel level, std::string_view message) override;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

private:
    std::string subsystem_;
    std::string category_;
};

} // namespace corvane::platform
