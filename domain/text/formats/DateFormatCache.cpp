/*
 * Finds or builds a date format in a per-thread map, moves it to the requested zone and formats
 * the date as UTF-8.
 */
#include "domain/text/formats/DateFormatCache.hpp"

#include "domain/text/detail/IcuSupport.hpp"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace corvane::text::detail {

std::string DateFormatCache::format(const std::string& key, const Make& make, Date date,
                                    const TimeZone& zone) {
    thread_local DateFormatCache cache;
    auto found = cache.entries_.find(key);
    if (found == cache.entries_.end()) {
        std::unique_ptr<icu::DateFormat> made = make();
        if (!made)
            throwIfFailed(U_MISSING_RESOURCE_ERROR, "the date format");
        found = cache.entries_.emplace(key, Entry{std::move(made), std::nullopt}).first;
    }
    Entry& entry = found->second;
    // A new entry has no zone, so this also holds on first use; later calls with the same zone
    // skip building a TimeZone.
    if (entry.zone != zone.identifier) {
        // adoptTimeZone takes ownership of the raw pointer.
        entry.format->adoptTimeZone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(stringPiece(zone.identifier))));
        entry.zone = zone.identifier;
    }
    icu::UnicodeString formatted;
    // ICU dates are milliseconds since 1970, so the seconds are scaled by 1000.
    entry.format->format(date.unixSeconds() * 1000.0, formatted);
    std::string text;
    formatted.toUTF8String(text);
    return text;
}

} // namespace corvane::text::detail
