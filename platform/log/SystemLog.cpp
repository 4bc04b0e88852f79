#include "platform/log/SystemLog.hpp"

#include <syslog.h>

namespace corvane::platform {

SystemLog::SystemLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem))
    , category_(std::move(category)) {}

void SystemLog::log(LogLevel level, std::string_view message) {
    const int priority = LOG_USER | (level == LogLevel::error ? LOG_ERR : LOG_INFO);
    // The message is an argument, never the format: it may hold any character.
    ::syslog(priority, "%s[%s] %.*s", subsystem_.c_str(), category_.c_str(), static_cast<int>(message.size()),
             message.data());
}

} // namespace corvane::platform
