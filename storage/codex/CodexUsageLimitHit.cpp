/*
 * Finds a rollout's usage-limit hit from its two ends, taking the thread from the first line and
 * walking the tail lines for the hit, so the middle of a long rollout plays no part.
 */
#include "domain/codex/RolloutRecord.hpp"
#include "domain/codex/UsageLimitWalk.hpp"
#include "storage/codex/CodexSessionLogs.hpp"

namespace corvane {

namespace fs = std::filesystem;

std::optional<CodexUsageLimitHit> CodexSessionLogs::usageLimitHit(const fs::path& rollout,
                                                                  const text::TimeZone& zone) {
    const auto first = firstLine(rollout);
    if (!first)
        return std::nullopt;
    const auto header = rollout::parsedObject(*first);
    const std::string* thread = header ? rollout::usageLimitThread(*header) : nullptr;
    // Returning here keeps the tail of a file without a usable header from being read.
    if (!thread)
        return std::nullopt;
    return rollout::usageLimitHitIn(*thread, tailLines(rollout), zone);
}

std::optional<CodexUsageLimitHit>
CodexSessionLogs::threadUsageLimitHit(const CodexConversationReference& thread,
                                      const text::TimeZone& zone) const {
    return usageLimitHit(rolloutURL(thread.id), zone);
}

} // namespace corvane
