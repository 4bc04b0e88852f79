#pragma once

#include "domain/core/Date.hpp"

#include <optional>
#include <string>

namespace corvane {

// A Codex conversation whose last turn stopped at a usage limit, as its rollout file shows it.
// Found by rollout::usageLimitHitIn; the usage-limit monitor adds the chat's name.
struct CodexUsageLimitHit {
    std::string thread;                // the id of the rollout's "session_meta" record
    Date failedAt;                     // the "timestamp" of the record that reported the stop
    std::optional<Date> resetsAt{};    // when the limit is expected to reset
    std::optional<std::string> chat{}; // the conversation's name in the session index

    friend bool operator==(const CodexUsageLimitHit&, const CodexUsageLimitHit&) = default;
};

} // namespace corvane
