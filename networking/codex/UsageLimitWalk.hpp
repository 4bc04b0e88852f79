#pragma once

// The two halves of the usage-limit hit reader, shared with the rollout thread-state reader so
// that it reads a rollout's tail once. Internal to networking/codex.

#include "domain/codex/CodexUsageLimitHit.hpp"
#include "domain/codex/RolloutLines.hpp"
#include "domain/json/Json.hpp"
#include "domain/text/formats/TimeZone.hpp"

#include <optional>
#include <string>

namespace corvane::rollout {

// The thread id of a first record that a hit may come from: a "session_meta" record of the
// desktop app with a text id. Nothing otherwise.
const std::string* usageLimitThread(const Json& firstRecord);

// Walks the tail from its end: the hit when the last turn stopped at a usage limit, with its
// reset time.
std::optional<CodexUsageLimitHit> usageLimitHitIn(const std::string& thread, const RolloutLines& tail,
                                                  const text::TimeZone& zone);

} // namespace corvane::rollout
