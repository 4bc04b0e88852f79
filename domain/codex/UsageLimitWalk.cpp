/*
 * Finds out whether a conversation's last turn stopped at a usage limit and when that limit
 * resets. usageLimitHitIn reads the tail backwards in two phases: first it looks for the last
 * turn's completion, then, within that same turn, for the nearest usable quota snapshot. resetTime
 * then weighs the snapshot's windows against the time that retryTime read from the error message.
 * The snapshot's times carry seconds while the message names only a minute, which is why the
 * windows come first.
 */
#include "domain/codex/UsageLimitWalk.hpp"

#include "domain/codex/CodexConversationOrigin.hpp"
#include "domain/codex/RolloutRecord.hpp"
#include "domain/text/Affixes.hpp"
#include "domain/text/Text.hpp"
#include "domain/text/formats/PatternDate.hpp"
#include "domain/text/formats/RegularExpression.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane::rollout {

namespace {

constexpr std::string_view eventMarker = "\"event_msg\"";
constexpr std::string_view retryPrefix = "try again at ";
// Codex's messages give the reset time to the minute.
constexpr double messagePrecision = 60;

// The windows of a quota snapshot, "primary" then "secondary", that are objects.
std::vector<Json> snapshotWindows(const Json& rateLimits) {
    std::vector<Json> windows;
    for (const char* key : {"primary", "secondary"}) {
        if (const Json* window = objectMember(rateLimits, key))
            windows.push_back(*window);
    }
    return windows;
}

std::optional<Date> windowReset(const Json& window) {
    const auto resetsAt = numberMember(window, "resets_at");
    // An infinite or not-a-number time would spoil the comparisons in resetTime, so it counts as
    // no reset at all.
    if (!resetsAt || !std::isfinite(*resetsAt))
        return std::nullopt;
    return unixDate(*resetsAt);
}

// The reset time of a stop: the latest exhausted window of the turn's snapshot; otherwise the
// latest window resetting within the minute the message names; otherwise that minute's end.
std::optional<Date> resetTime(const std::vector<Json>& windows, std::optional<Date> messageTime) {
    std::optional<Date> exhausted;
    for (const Json& window : windows) {
        const auto used = numberMember(window, "used_percent");
        const auto reset = windowReset(window);
        // With primary at 100 percent resetting at 15:00 and secondary at 100 percent resetting at
        // 18:00, the result is 18:00; with secondary at 80 percent it is 15:00.
        if (used && *used >= 100 && reset)
            exhausted = std::max(exhausted.value_or(*reset), *reset);
    }
    if (exhausted)
        return exhausted;
    if (!messageTime)
        return std::nullopt;
    std::optional<Date> withinMinute;
    for (const Json& window : windows) {
        const auto reset = windowReset(window);
        if (!reset)
            continue;
        // For a message naming 15:04, a window resetting at 15:04:25 lies 25 seconds after and is
        // taken; one at 15:05:00 lies 60 seconds after and is not. With no match the result is
        // 15:05:00.
        const double after = reset->secondsSince(*messageTime);
        if (after >= 0 && after < messagePrecision)
            withinMinute = std::max(withinMinute.value_or(*reset), *reset);
    }
    return withinMinute.value_or(messageTime->advanced(messagePrecision));
}

} // namespace

const std::string* usageLimitThread(const Json& firstRecord) {
    if (!textMemberIs(firstRecord, "type", "session_meta"))
        return nullptr;
    const Json* payload = objectMember(firstRecord, "payload");
    if (!payload || !CodexConversationOrigin::isUserConversation(*payload))
        return nullptr;
    // The pointer refers into firstRecord, which must outlive its use.
    return textMember(*payload, "id");
}

std::optional<CodexUsageLimitHit> usageLimitHitIn(const std::string& thread, const RolloutLines& tail,
                                                  const text::TimeZone& zone) {
    std::optional<CodexUsageLimitHit> hit;
    std::optional<Date> messageTime;
    std::vector<Json> windows;
    // The test compares before it decrements, so the index runs from size - 1 down to 0, and an
    // empty tail is never indexed.
    for (std::size_t index = tail.size(); index-- > 0;) {
        const std::string_view line = tail[index];
        if (!contains(line, eventMarker))
            continue;
        const auto record = parsedObject(line);
        // The marker may also occur inside another record's text, so the parsed type has to
        // confirm it.
        if (!record || !textMemberIs(*record, "type", "event_msg"))
            continue;
        const Json* payload = objectMember(*record, "payload");
        const std::string* kind = payload ? textMember(*payload, "type") : nullptr;
        if (!kind)
            continue;
        if (!hit) {
            // Looking for the last turn's end.
            if (*kind == "task_started")
                return std::nullopt;
            if (*kind != "task_complete")
                continue;
            const Json* error = objectMember(*payload, "error");
            // The last completion decides alone: if it succeeded or failed for another reason,
            // older stops are not looked for.
            if (!error || !textMemberIs(*error, "codex_error_info", "usage_limit_exceeded"))
                return std::nullopt;
            const auto failedAt = recordTime(*record);
            if (!failedAt)
                return std::nullopt;
            hit = CodexUsageLimitHit{.thread = thread, .failedAt = *failedAt};
            const std::string* message = textMember(*error, "message");
            messageTime = retryTime(message ? std::optional<std::string_view>(*message) : std::nullopt, zone,
                                    *failedAt);
            continue;
        }
        // Looking, within the same turn, for Codex's quota snapshot.
        if (*kind == "task_started")
            break;
        if (*kind != "token_count")
            continue;
        const Json* rateLimits = objectMember(*payload, "rate_limits");
        if (!rateLimits || rateLimits->empty() || !textMemberIs(*rateLimits, "limit_id", "codex"))
            continue;
        windows = snapshotWindows(*rateLimits);
        // A snapshot without a window object does not end the search; an earlier one in the turn
        // may still have one.
        if (!windows.empty())
            break;
    }
    if (hit)
        hit->resetsAt = resetTime(windows, messageTime);
    return hit;
}

std::optional<Date> retryTime(std::optional<std::string_view> message, const text::TimeZone& zone,
                              std::optional<Date> written) {
    if (!message)
        return std::nullopt;
    const std::size_t found = message->find(retryPrefix);
    if (found == std::string_view::npos)
        return std::nullopt;
    // Kept in a named string because `time` is a view, which would dangle on a temporary.
    const std::string rest = text::trimmed(message->substr(found + retryPrefix.size()));
    const std::string_view time = text::trimmedCharacters(rest, [](char32_t c) { return c == U'.'; });
    // "Sep 5th" reads as "Sep 5".
    const std::string plain = text::replacingMatches(time, R"((\d)(st|nd|rd|th)\b)", "$1");
    if (const auto dated = text::parsePatternDate(plain, "MMM d, yyyy h:mm a", "en_US_POSIX", zone))
        return dated;
    // A reset later the same day is named by its time alone: the first such minute that had not
    // ended when the message was written.
    if (!written)
        return std::nullopt;
    // Starting a minute early keeps the current minute in reach: for "2:36 PM" written at 14:36:20
    // the search starts at 14:35:20 and finds 14:36 today, not tomorrow. Written at 14:37:10, it
    // starts at 14:36:10 and finds the next day's.
    return text::parseNextTimeOfDay(plain, "h:mm a", "en_US_POSIX", zone,
                                    written->advanced(-messagePrecision));
}

} // namespace corvane::rollout
