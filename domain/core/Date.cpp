/*
 * Converts between Date and internet date-time text. Both readers share one strict parser and
 * differ only in whether a fraction of a second is allowed; it checks the fixed positions first,
 * then the fraction, the zone and last the calendar. Arithmetic runs in whole Unix seconds, and
 * Date shifts the result to its own reference date.
 */
#include "domain/core/Date.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace corvane {
namespace {

// Takes exactly `count` ASCII digits, so a sign or a space fails. On failure `value` may hold a
// part of the number.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// yyyy-MM-ddTHH:mm:ss, with fractionAllowed a "." and one or more digits, then Z or ±hh:mm.
std::optional<Date> fromDateTime(std::string_view text, bool fractionAllowed) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Date and time fill 19 characters and the zone needs at least one more; this length test
    // comes first because the indexing after it relies on it.
    if (text.size() < 20 || !readDigits(text, 0, 4, year) || text[4] != '-' ||
        !readDigits(text, 5, 2, month) || text[7] != '-' || !readDigits(text, 8, 2, day) || text[10] != 'T' ||
        !readDigits(text, 11, 2, hour) || text[13] != ':' || !readDigits(text, 14, 2, minute) ||
        text[16] != ':' || !readDigits(text, 17, 2, second)) {
        return std::nullopt;
    }
    double fraction = 0;
    std::string_view zone = text.substr(19);
    if (fractionAllowed && zone.starts_with('.')) {
        const std::size_t digits = zone.find_first_not_of("0123456789", 1);
        // Position 1 means that no digit follows the "."; npos means that the digits run to the
        // end and leave no zone.
        if (digits == 1 || digits == std::string_view::npos)
            return std::nullopt;
        // "0.<digits>" read as one double gives the nearest value to the written fraction.
        const std::string decimal = "0" + std::string(zone.substr(0, digits));
        std::from_chars(decimal.data(), decimal.data() + decimal.size(), fraction);
        // For ".123Z" `digits` is 4: the fraction is read from "0.123" and "Z" is left as the
        // zone.
        zone.remove_prefix(digits);
    }
    int offsetSeconds = 0;
    if (zone == "Z") {
        offsetSeconds = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(zone, 1, 2, offsetHours) || !readDigits(zone, 4, 2, offsetMinutes) ||
            offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // "-05:30" gives -19800. The offset is subtracted below, so 12:00:00-05:30 becomes
        // 17:30:00Z.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(day)}};
    // ok() turns away days that the month lacks, such as February 30. A leap second written as 60
    // gives no date either.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // 2001-01-01T00:00:00Z is day 11323, and 11323 * 86400 = 978307200, which fromUnixSeconds
    // turns into 0.
    const auto unix = sys_days{ymd}.time_since_epoch().count() * 86400LL + hour * 3600LL + minute * 60LL +
                      second - offsetSeconds;
    return Date::fromUnixSeconds(static_cast<double>(unix) + fraction);
}

} // namespace

std::string Date::iso8601() const {
    using namespace std::chrono;
    // Rounding down, not toward zero, matters before 1970: -0.5 becomes -1 and prints as 23:59:59
    // on December 31, 1969, where a plain cast would give 0.
    const auto whole = static_cast<long long>(std::floor(unixSeconds()));
    const sys_seconds instant{seconds{whole}};
    // Also rounds down, so the time of day left over is never negative.
    const auto day = floor<days>(instant);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> time{instant - day};
    // Room for the longest text the format prints for any values of these types: an int (11
    // characters), two unsigned (10 each), three long long (20 each), five separators, the "Z"
    // and the terminating null.
    char buffer[11 + 2 * 10 + 3 * 20 + 5 + 1 + 1];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return buffer;
}

std::optional<Date> Date::fromISO8601(std::string_view text) {
    return fromDateTime(text, false);
}

std::optional<Date> Date::fromInternetDateTime(std::string_view text) {
    return fromDateTime(text, true);
}

} // namespace corvane
