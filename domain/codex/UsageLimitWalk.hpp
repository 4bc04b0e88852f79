#pragma once

// The rules of the usage-limit hit reader, over lines already read: the rollout thread-state
// reader shares them so that it reads a rollout's tail once, and the app-server's answers read
// their stop messages' reset times with them.

#include "domain/codex/CodexUsageLimitHit.hpp"
#include "domain/codex/RolloutLines.hpp"
#include "domain/json/Json.hpp"
#include "domain/text/formats/TimeZone.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::rollout {

// The thread id of a first record that a hit may come from: a "session_meta" record of the
// desktop app with a text id. Nothing otherwise.
const std::string* usageLimitThread(const json::Json& firstRecord);

// Walks the tail from its end: the hit when the last turn stopped at a usage limit, with its
// reset time.
std::optional<CodexUsageLimitHit> usageLimitHitIn(const std::string& thread, const RolloutLines& tail,
                                                  const text::TimeZone& zone);

// The time a usage-limit message names after "try again at ", read in `zone`: a date and time
// ("… try again at Sep 5th, 2025 3:04 PM."), or, for a reset later the same day, a time alone
// ("… or try again at 2:36 PM."), which is the first minute showing that time that had not
// ended when the message was `written` (on that day or the next); without `written` only the
// first form is read. Nothing when there is no message or the rest does not read as such a
// time. Never fails.
std::optional<Date> retryTime(std::optional<std::string_view> message, const text::TimeZone& zone,
                              std::optional<Date> written);

} // namespace corvane::rollout
