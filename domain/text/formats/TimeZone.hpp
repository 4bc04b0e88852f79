#pragma once

#include <string>

namespace corvane::text {

// A time zone named by its identifier as ICU knows it ("UTC", "Europe/Berlin"). An identifier ICU
// does not know reads as GMT.
struct TimeZone {
    std::string identifier;

    // The process's local zone, detected afresh on every call: the "TZ" variable when it names a
    // zone, otherwise the system's setting.
    static TimeZone current();

    friend bool operator==(const TimeZone&, const TimeZone&) = default;
};

} // namespace corvane::text
