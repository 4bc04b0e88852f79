#pragma once

#include "domain/core/Uuid.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The first line of every message sent under a dispatch intent: "[CORVANE-DISPATCH:", the
// dispatch id in upper case, "]". It lets hook events, managed runs and the release scope tell
// the system's own messages apart and tie each to its intent.
struct DispatchMarker {
    static constexpr std::string_view opening = "[CORVANE-DISPATCH:";
    static constexpr std::string_view closing = "]";

    // The marker line of a dispatch id, without a line feed.
    static std::string line(const Uuid& dispatchID);

    // The message as sent under the intent: the marker line, a line feed, then the message.
    static std::string marked(const Uuid& dispatchID, std::string_view message);

    // The dispatch id that a marked message carries: leading line feeds are skipped, and the
    // first line must be exactly a marker whose id parses as a UUID in either case.
    static std::optional<Uuid> dispatchID(std::string_view message);
};

} // namespace corvane
