/*
 * Writes a moment as a date with its time, or as the time alone. The overloads without a locale
 * and a zone ask the platform for both on each call and pass them on, so the styles are chosen in
 * one place for each form.
 */
#include "app/presentation/ShownDate.hpp"

#include "domain/text/formats/DateText.hpp"
#include "platform/locale/CurrentTimeLocale.hpp"
#include "platform/locale/CurrentTimeZone.hpp"

namespace corvane {

std::string shownDate(Date date) {
    return shownDate(date, platform::currentTimeLocale(), platform::currentTimeZone());
}

std::string shownDate(Date date, std::string_view locale, const text::TimeZone& zone) {
    return text::styledDate(date, text::DateStyle::medium, text::DateStyle::shortStyle, locale, zone);
}

std::string shownTime(Date date) {
    return shownTime(date, platform::currentTimeLocale(), platform::currentTimeZone());
}

std::string shownTime(Date date, std::string_view locale, const text::TimeZone& zone) {
    return text::styledDate(date, text::DateStyle::none, text::DateStyle::shortStyle, locale, zone);
}

} // namespace corvane
