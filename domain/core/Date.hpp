#pragma once

#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A point in time: seconds since 2001-01-01T00:00:00Z, the reference date of every stored and
// transmitted date. Equality is exact.
struct Date {
    // Seconds between the Unix epoch and the reference date.
    static constexpr double unixEpochOffset = 978307200.0;

    double secondsSinceReferenceDate = 0;

    static constexpr Date fromUnixSeconds(double seconds) { return Date{seconds - unixEpochOffset}; }
    constexpr double unixSeconds() const { return secondsSinceReferenceDate + unixEpochOffset; }

    constexpr Date advanced(double seconds) const { return Date{secondsSinceReferenceDate + seconds}; }
    constexpr double secondsSince(Date earlier) const {
        return secondsSinceReferenceDate - earlier.secondsSinceReferenceDate;
    }

    // "2025-01-31T09:15:02Z": UTC, whole seconds (any fraction is dropped).
    std::string iso8601() const;
    // Reads the whole-second form above, or one with a "+hh:mm"/"-hh:mm" offset. A fraction of a
    // second, or any other deviation, gives no date.
    static std::optional<Date> fromISO8601(std::string_view text);
    // Reads an internet date-time as agents' logs write it: the form above, with or without a
    // fraction of a second of any number of digits ("2025-09-05T14:00:00.123Z"); the fraction is
    // kept.
    static std::optional<Date> fromInternetDateTime(std::string_view text);

    friend constexpr bool operator==(Date, Date) = default;
    friend constexpr auto operator<=>(Date, Date) = default;
};

} // namespace corvane

template <>
struct std::hash<corvane::Date> {
    std::size_t operator()(corvane::Date date) const noexcept {
        return std::hash<double>{}(date.secondsSinceReferenceDate);
    }
};
