#pragma once

#include "platform/log/Logger.hpp"

namespace corvane::platform {

// The process's standard error as a log: one line per message, whatever its level. For the few
// messages a user who started the program from a terminal must see, such as what a quit could
// not save.
class StandardErrorLog final : public Logger {
public:
    void log(LogLevel level, std::string_view message) override;
};

} // namespace corvane::platform
