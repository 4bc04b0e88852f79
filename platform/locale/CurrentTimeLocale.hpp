#pragma once

#include <string>

namespace corvane::platform {

// The ICU id of the locale that the user's time formats follow, read afresh on every call from
// the POSIX variables LC_ALL, LC_TIME and LANG, the first one set and not empty: "de_DE.UTF-8"
// gives "de_DE"; "C", "POSIX" and none at all give "en_US_POSIX".
std::string currentTimeLocale();

} // namespace corvane::platform
