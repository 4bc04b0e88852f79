#pragma once

#include "platform/log/SystemLog.hpp"

#include <concepts>
#include <string>
#include <string_view>

namespace corvane {

// Gives a type that names a log subsystem a factory of its loggers:
//
//     struct ExportLogs : AppLogNamespace<ExportLogs> {
//         static constexpr std::string_view subsystem = "com.example.export";
//     };
//     platform::SystemLog log = ExportLogs::logger("Persistence");
template <class Namespace>
struct AppLogNamespace {
    // A logger of the system log under the namespace's subsystem and the given category.
    static platform::SystemLog logger(std::string category) {
        static_assert(std::convertible_to<decltype(Namespace::subsystem), std::string_view>,
                      "a log namespace names its subsystem in a static text `subsystem`");
        return platform::SystemLog(std::string(std::string_view(Namespace::subsystem)), std::move(category));
    }
};

} // namespace corvane
