#pragma once

#include "domain/core/Date.hpp"
#include "domain/text/formats/TimeZone.hpp"

#include <string>
#include <string_view>

namespace corvane {

// The one way the windows write a moment, so that every page and the tray read alike: the
// locale's abbreviated date and its short time, "Dec 25, 2026, 6:48 AM" in en_US and
// "25.12.2026, 06:48" in de_DE. A time alone is the same short time, "6:48 AM". Without a locale
// and a zone, the user's (the POSIX locale variables and the process's zone).
std::string shownDate(Date date);
std::string shownDate(Date date, std::string_view locale, const text::TimeZone& zone);
std::string shownTime(Date date);
std::string shownTime(Date date, std::string_view locale, const text::TimeZone& zone);

} // namespace corvane
