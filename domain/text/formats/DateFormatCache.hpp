#pragma once

// Internal to domain/text/formats: included only by its .cpp files, so ICU headers stay out of the
// public headers.

#include "domain/core/Date.hpp"
#include "domain/text/formats/TimeZone.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unicode/datefmt.h>

namespace corvane::text::detail {

// Date formats kept once built: building one reads the locale's data and costs far more than
// formatting with it, and a list of dates formats many. Each thread keeps its own, since a
// format's zone is set before each use. A process asks for a handful of styles and locales, so
// the formats are never dropped.
class DateFormatCache {
public:
    using Make = std::function<std::unique_ptr<icu::DateFormat>()>;

    // The date in `zone` by the format that `key` names, built by `make` on the thread's first
    // use of the key.
    static std::string format(const std::string& key, const Make& make, Date date, const TimeZone& zone);

private:
    struct Entry {
        std::unique_ptr<icu::DateFormat> format;
        std::optional<std::string> zone; // the identifier of the zone the format has now
    };
    std::map<std::string, Entry, std::less<>> entries_;
};

} // namespace corvane::text::detail
