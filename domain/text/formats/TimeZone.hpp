#pragma once

#include <string>

namespace corvane::text {

// A time zone named by its identifier as ICU knows it ("UTC", "Europe/Berlin"). An identifier ICU
// does not know reads as GMT. The process's local zone is the platform's to tell.
struct TimeZone {
    std::string identifier;

    friend bool operator==(const TimeZone&, const TimeZone&) = default;
};

} // namespace corvane::text
