/*
 * Turns the first locale variable that is set into an ICU id, or falls back to a fixed one.
 */
#include "platform/locale/CurrentTimeLocale.hpp"

#include <cstdlib>
#include <string_view>

namespace corvane::platform {

std::string currentTimeLocale() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            continue;
        // "language_TERRITORY.codeset@modifier": ICU takes the part before the codeset.
        std::string_view posix(value);
        // "C.UTF-8" is cut to "C", which ends the search in the fallback without trying later
        // variables.
        posix = posix.substr(0, posix.find_first_of(".@"));
        if (posix.empty() || posix == "C" || posix == "POSIX")
            break;
        return std::string(posix);
    }
    return "en_US_POSIX";
}

} // namespace corvane::platform
