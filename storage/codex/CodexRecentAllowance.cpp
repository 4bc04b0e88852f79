/*
 * Builds the current work allowance from quota records that Codex left in its local rollouts. The
 * walk over "sessions" passes over files by name, age and origin, and the tails of the rest feed
 * one map that keeps the newest snapshot per limit id across all files. Only after the walk are
 * the kept snapshots checked and turned into windows. Unsuitable files and records are skipped
 * during collection, but a kept snapshot that fails a check refuses the whole allowance.
 */
#include "domain/codex/CodexConversationOrigin.hpp"
#include "domain/codex/RolloutRecord.hpp"
#include "domain/core/EvidenceFreshness.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/files/FileError.hpp"
#include "storage/codex/CodexSessionLogs.hpp"
#include "storage/codex/RolloutFile.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace corvane {

namespace fs = std::filesystem;
using rollout::Json;

namespace {

// A cheap text search for the quoted key, which spares parsing the lines that cannot hold a
// snapshot.
constexpr std::string_view rateLimitsMarker = "\"rate_limits\"";
// In seconds, and applied to the file's modification time. The age of each record is tested
// separately by isFreshEvidence.
constexpr double maximumFileAge = 60;
constexpr std::string_view allowanceSource = "Compatibility: captured local quota snapshots";

struct Snapshot {
    Date observedAt;
    Json rateLimits;
};

// Newest snapshot per limit id, ordered by limit id.
using Snapshots = std::map<std::string, Snapshot>;

Refusal unavailable(const char* reason) {
    return Refusal::unavailable(reason);
}

// Whether the rollout is one of a user's conversations; a file whose first record cannot be read
// is not.
bool isDesktopRollout(const fs::path& rollout) {
    std::optional<std::string> line;
    try {
        line = CodexSessionLogs::firstLine(rollout);
    } catch (const platform::FileError&) {
        return false;
    }
    const auto header = line ? rollout::parsedObject(*line) : std::nullopt;
    const Json* session = header ? rollout::objectMember(*header, "payload") : nullptr;
    return session && CodexConversationOrigin::isUserConversation(*session);
}

// Keeps, per limit id, the newest fresh snapshot of the rollout's tail that is newer than the one
// held (the one met first wins a tie).
void collectSnapshots(const RolloutLines& tail, Date now, Snapshots& snapshots) {
    // Runs from the last line to the first, so among records of one file with equal times the
    // later line is kept. With three lines the index takes 2, 1, 0, and an empty tail never enters
    // the loop.
    for (std::size_t index = tail.size(); index-- > 0;) {
        const std::string_view line = tail[index];
        if (!rollout::contains(line, rateLimitsMarker))
            continue;
        const auto record = rollout::parsedObject(line);
        if (!record || !rollout::textMemberIs(*record, "type", "event_msg"))
            continue;
        const Json* payload = rollout::objectMember(*record, "payload");
        if (!payload || !rollout::textMemberIs(*payload, "type", "token_count"))
            continue;
        const auto observedAt = rollout::recordTime(*record);
        if (!observedAt || !isFreshEvidence(*observedAt, now))
            continue;
        const Json* rateLimits = rollout::objectMember(*payload, "rate_limits");
        const std::string* limit = rateLimits ? rollout::textMember(*rateLimits, "limit_id") : nullptr;
        if (!limit)
            continue;
        const auto held = snapshots.find(*limit);
        // With 10:00:30 held, a record of 10:00:30 or 10:00:10 is dropped and one of 10:00:31
        // replaces it, whichever file it comes from.
        if (held != snapshots.end() && held->second.observedAt >= *observedAt)
            continue;
        snapshots.insert_or_assign(*limit, Snapshot{*observedAt, *rateLimits});
    }
}

// Whether the member is present with anything but JSON null.
bool setToSomething(const Json& object, std::string_view key) {
    const Json* value = rollout::member(object, key);
    return value && !value->is_null();
}

// The windows of one kept snapshot, after the checks that it may be relied on.
void appendWindows(const std::string& limit, const Json& rateLimits,
                   std::vector<WorkAllowanceWindow>& windows) {
    const std::string* plan = rollout::textMember(rateLimits, "plan_type");
    // A snapshot without a plan name is passed on as an empty optional, so the plan rule decides
    // that case too.
    if (!WorkAllowance::isSubscriptionPlan(plan ? std::optional<std::string>(*plan) : std::nullopt))
        throw unavailable("Latest quota snapshot has no verified subscription plan");
    if (setToSomething(rateLimits, "individual_limit"))
        throw unavailable("An additional individual limit needs a qualified quota adapter");
    const Json* spendControl = rollout::member(rateLimits, "spend_control_reached");
    // The two members are read differently: the reached type counts as soon as it is anything but
    // null, the spend control only when it is the boolean true.
    if (setToSomething(rateLimits, "rate_limit_reached_type") ||
        (spendControl && spendControl->is_boolean() && spendControl->get<bool>())) {
        throw unavailable("Codex reports an active usage or spending limit");
    }
    bool appended = false;
    for (const char* key : {"primary", "secondary"}) {
        const Json* window = rollout::objectMember(rateLimits, key);
        // Either window may be absent. One that is present must be complete, as a partly
        // understood quota would give a misleading allowance.
        if (!window)
            continue;
        const auto used = rollout::numberMember(*window, "used_percent");
        const auto resetsAt = rollout::numberMember(*window, "resets_at");
        if (!used || !resetsAt || !std::isfinite(*resetsAt))
            throw unavailable("Unknown quota window shape");
        // The limit id keeps windows of different limits apart: limit "a" yields "a/primary" and
        // "a/secondary". The duration is not among the members required above.
        windows.push_back(
            WorkAllowanceWindow{.name = limit + "/" + key,
                                .usedPercent = *used,
                                .resetsAt = rollout::unixDate(*resetsAt),
                                .durationMinutes = rollout::numberMember(*window, "window_minutes")});
        appended = true;
    }
    // Without this check a snapshot lacking both windows would add nothing and its limit would go
    // unnoticed.
    if (!appended)
        throw unavailable("Latest quota snapshot has no included-usage windows");
}

} // namespace

WorkAllowance CodexSessionLogs::recentAllowance(Date now) const {
    const fs::path sessions = root_ / "sessions";
    const Date oldestModification = now.advanced(-maximumFileAge);
    Snapshots snapshots;
    const bool enumerated = walkFolder(sessions, [&](const fs::path& entry) {
        if (!isRolloutFileName(entry.filename().string()))
            return true;
        try {
            // The age is checked before any content is read, which keeps old conversations cheap
            // to pass over. A file modified exactly 60 seconds ago is still read, and one whose
            // attributes cannot be obtained is skipped.
            if (rolloutAttributes(entry).modified < oldestModification)
                return true;
        } catch (const platform::FileError&) {
            return true;
        }
        if (isDesktopRollout(entry))
            collectSnapshots(tailLines(entry), now, snapshots);
        return true;
    });
    // An incomplete walk may have missed a newer snapshot, so what was collected is discarded.
    if (!enumerated)
        throw Failure::unreadable(sessions);
    if (snapshots.empty())
        throw unavailable("No subscription quota snapshot newer than 60 seconds");

    // Reading the first entry relies on the refusal of an empty map just above.
    WorkAllowance allowance{.observedAt = snapshots.begin()->second.observedAt,
                            .subscription = true,
                            .windows = {},
                            .source = std::string(allowanceSource)};
    for (const auto& [limit, snapshot] : snapshots) {
        appendWindows(limit, snapshot.rateLimits, allowance.windows);
        // The allowance is only as recent as its oldest part: snapshots of 10:00:20 and 10:00:50
        // give 10:00:20.
        allowance.observedAt = std::min(allowance.observedAt, snapshot.observedAt);
    }
    return allowance;
}

} // namespace corvane
