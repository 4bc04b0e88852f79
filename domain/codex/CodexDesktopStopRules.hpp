#pragma once

#include "domain/codex/CodexDesktopContract.hpp"
#include "domain/codex/RolloutLines.hpp"
#include "domain/core/Date.hpp"
#include "domain/json/JsonFwd.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The small rules that a scan of a Codex desktop conversation's session log relies on for stop
// evidence (CodexDesktopStop reads the log; the app-server's stop check and the command-line turn
// check share the version rule).
struct CodexDesktopStopRules {
    // The codex command-line version whose session history carries the evidence that the
    // command-line turn check relies on: the older of the supported versions.
    static constexpr std::string_view supportedCLIVersion =
        CodexDesktopContract::supportedCLIVersions.front();

    // Whether session history written by this codex command-line version can be trusted: the
    // supported command-line versions, by the same rule as CodexDesktopContract::supportsNativeCLI.
    static bool supportsHistoryCLI(const std::optional<std::string>& version) {
        return CodexDesktopContract::supportsNativeCLI(version);
    }

    // Whether a "UserMessage" item has the shape of a message a Codex client submitted: a
    // non-empty text "id" and "client_id", and 1 to 32 "content" entries, each of type "text"
    // with a text "text" (possibly empty) and a "text_elements" list.
    static bool isClientUserMessage(const json::Json& item);

    // The records of a log file's bytes: the pieces between line feeds, empty pieces dropped.
    static RolloutLines records(std::string bytes) { return RolloutLines(std::move(bytes)); }

    // A time that the log gives as seconds since 1970, fractions kept.
    static constexpr Date date(double unixSeconds) { return Date::fromUnixSeconds(unixSeconds); }
};

} // namespace corvane
