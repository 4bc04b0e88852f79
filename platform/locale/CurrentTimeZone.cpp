#include "platform/locale/CurrentTimeZone.hpp"

#include <memory>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace corvane::platform {

text::TimeZone currentTimeZone() {
    // ICU's default zone is fixed once it is first asked for; the host's zone is read again each
    // time, so a changed "TZ" is followed.
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString identifier;
    zone->getID(identifier);
    text::TimeZone result;
    identifier.toUTF8String(result.identifier);
    return result;
}

} // namespace corvane::platform
