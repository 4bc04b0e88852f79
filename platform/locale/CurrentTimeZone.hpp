#pragma once

#include "domain/text/formats/TimeZone.hpp"

namespace corvane::platform {

// The process's local zone, detected afresh on every call: the "TZ" variable when it names a
// zone, otherwise the system's setting.
text::TimeZone currentTimeZone();

} // namespace corvane::platform
