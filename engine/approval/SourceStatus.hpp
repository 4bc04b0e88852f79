#pragma once

#include "domain/core/Hash.hpp"

#include <boost/describe/class.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// The state of one prompt source as the windows show it. Every case but off and starting
// carries the complete sentence the source wrote for the user.
namespace sourceStatus {

struct Off {
    static constexpr std::string_view caseName = "off";
    friend bool operator==(const Off&, const Off&) = default;
};
BOOST_DESCRIBE_STRUCT(Off, (), ())

struct Starting {
    static constexpr std::string_view caseName = "starting";
    friend bool operator==(const Starting&, const Starting&) = default;
};
BOOST_DESCRIBE_STRUCT(Starting, (), ())

// Working: "Listening for agent permission requests", "Watching 2 sessions".
struct Ready {
    static constexpr std::string_view caseName = "ready";
    static constexpr bool positional = true;
    std::string text;
    friend bool operator==(const Ready&, const Ready&) = default;
};
BOOST_DESCRIBE_STRUCT(Ready, (), (text))

// The user has to allow something in the system's settings first.
struct NeedsPermission {
    static constexpr std::string_view caseName = "needsPermission";
    static constexpr bool positional = true;
    std::string text;
    friend bool operator==(const NeedsPermission&, const NeedsPermission&) = default;
};
BOOST_DESCRIBE_STRUCT(NeedsPermission, (), (text))

// Nothing to watch right now, which is no problem: "iTerm2 is not running".
struct Idle {
    static constexpr std::string_view caseName = "idle";
    static constexpr bool positional = true;
    std::string text;
    friend bool operator==(const Idle&, const Idle&) = default;
};
BOOST_DESCRIBE_STRUCT(Idle, (), (text))

// Not working as it should.
struct Degraded {
    static constexpr std::string_view caseName = "degraded";
    static constexpr bool positional = true;
    std::string text;
    friend bool operator==(const Degraded&, const Degraded&) = default;
};
BOOST_DESCRIBE_STRUCT(Degraded, (), (text))

} // namespace sourceStatus

using SourceStatus = std::variant<sourceStatus::Off, sourceStatus::Starting, sourceStatus::Ready,
                                  sourceStatus::NeedsPermission, sourceStatus::Idle, sourceStatus::Degraded>;

// The status as text, also its printed form: "Off", "Starting", or the case's sentence unchanged.
std::string description(const SourceStatus& status);

// Whether the windows show the status as a problem: only needsPermission and degraded.
bool isProblem(const SourceStatus& status);

} // namespace corvane
