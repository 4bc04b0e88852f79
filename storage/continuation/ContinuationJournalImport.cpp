// The one-time import of the older continuation logs into the continuation journal.
#include "domain/core/Error.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "storage/continuation/ContinuationLog.hpp"
#include "storage/continuation/ScheduledContinuationLog.hpp"
#include "storage/paths/AppPaths.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane {
namespace {

namespace kind = scheduledContinuationKind;
namespace phase = continuationAttemptPhase;

// What the import makes of a conversation's last schedule event.
struct Outcome {
    ContinuationState state;
    std::string reason;
};

Outcome outcomeOf(const ScheduledContinuationEvent::Kind& eventKind) {
    if (std::holds_alternative<kind::Armed>(eventKind))
        return {ContinuationState::pending, "Recovered legacy schedule; eligibility will be checked"};
    if (std::holds_alternative<kind::Disarmed>(eventKind))
        return {ContinuationState::cancelled, "Previously disarmed; not replayed"};
    return {ContinuationState::uncertain, "Legacy fired schedule; never replay automatically"};
}

Outcome outcomeOf(const ContinuationAttempt::Phase& attemptPhase) {
    if (std::holds_alternative<phase::Queued>(attemptPhase))
        return {ContinuationState::uncertain, "Historical attempt has no conclusive result"};
    if (std::holds_alternative<phase::Sent>(attemptPhase))
        return {ContinuationState::queued, "Historical queue receipt; resume was not verified"};
    return {ContinuationState::uncertain, std::get<phase::Failed>(attemptPhase).reason};
}

// An action of a schedule event with every field the event gives; the failure fields stay empty
// for a manual timer.
ContinuationAction actionOf(const ScheduledContinuationEvent& event, ConversationRef thread,
                            Outcome outcome) {
    ContinuationAction action{
        .id = event.id,
        .thread = std::move(thread),
        .name = event.chat,
        .message = event.message,
        .failureID = std::nullopt,
        .due = event.dueAt(ScheduledContinuationLog::resetDelay).value_or(event.date),
        .date = event.date,
        .state = outcome.state,
        .reason = std::move(outcome.reason),
    };
    if (const auto failure = event.failureDate()) {
        action.failedAt = failure;
        action.failureID = ContinuationJournal::legacyFailure(*failure);
    }
    return action;
}

ContinuationAction actionOf(const ContinuationAttempt& attempt, ConversationRef target) {
    Outcome outcome = outcomeOf(attempt.phase);
    return ContinuationAction{
        .id = attempt.id,
        .thread = std::move(target),
        .name = std::nullopt,
        .message = attempt.message,
        .failureID = std::nullopt,
        .due = attempt.date,
        .date = attempt.date,
        .state = outcome.state,
        .reason = std::move(outcome.reason),
        .attemptID = attempt.id,
    };
}

// What a legacy log is to a failure met while it is read, which the user is told with its name.
constexpr std::string_view importedLog = "the legacy log being imported";

// The records of the legacy logs, newest line first, read strictly.
std::vector<ScheduledContinuationEvent> importedEvents(const AppPaths& paths) {
    const std::filesystem::path log = paths.scheduledContinuationLog();
    return withFileContext(log, importedLog, [&] { return ScheduledContinuationLog(log).all(); });
}

std::vector<ContinuationAttempt> importedAttempts(const AppPaths& paths) {
    const std::filesystem::path log = paths.continuationLog();
    return withFileContext(log, importedLog, [&] { return legacyAttempts(log); });
}

// The actions of the logs in the order they are appended: each conversation's last schedule
// event (newest first), then each attempt id's last line (newest first). A line whose
// conversation is no key names nothing that could be resumed, and is left out.
std::vector<ContinuationAction> importedActions(const std::vector<ScheduledContinuationEvent>& events,
                                                const std::vector<ContinuationAttempt>& attempts) {
    std::vector<ContinuationAction> actions;
    std::unordered_set<ConversationRef> threads;
    for (const ScheduledContinuationEvent& event : events) {
        std::optional<ConversationRef> thread = ConversationRef::parse(event.thread);
        if (!thread || !threads.insert(*thread).second)
            continue;
        ContinuationAction action = actionOf(event, std::move(*thread), outcomeOf(event.kind));
        if (const auto* fired = std::get_if<kind::Fired>(&event.kind))
            action.attemptID = fired->attemptID;
        actions.push_back(std::move(action));
    }
    std::unordered_set<Uuid> attemptIDs;
    for (const ContinuationAttempt& attempt : attempts) {
        if (!attemptIDs.insert(attempt.id).second)
            continue;
        if (std::optional<ConversationRef> target = ConversationRef::parse(attempt.target))
            actions.push_back(actionOf(attempt, std::move(*target)));
    }
    return actions;
}

} // namespace

ContinuationJournal::Contents ContinuationJournal::migrate(const AppPaths& paths,
                                                           const ContinuationConfiguration& initial) const {
    Contents contents = this->contents();
    if (contents.migrated && contents.legacySuppressionsImported)
        return contents;
    if (!contents.migrated) {
        // Both logs are read whole before anything is written, so a damaged log writes nothing.
        const auto events = importedEvents(paths);
        const auto attempts = importedAttempts(paths);
        for (const ContinuationAction& action : importedActions(events, attempts))
            append(action);
        if (!contents.configuration)
            configure(initial);
        Record marker = newRecord(clock_.get().now());
        marker.migrated = true;
        appendRecord(marker);
    }
    contents = {};
    importLegacySuppressions(paths);
    return this->contents();
}

void ContinuationJournal::importLegacySuppressions(const AppPaths& paths) const {
    Contents contents = this->contents();
    if (contents.legacySuppressionsImported)
        return;
    const auto events = importedEvents(paths);
    const std::vector<ContinuationAction> folded = std::move(contents.actions);
    std::unordered_set<Uuid> recorded;
    // The failures already handled, by conversation and failure id.
    std::set<std::pair<ConversationRef, std::string>> handled;
    for (const ContinuationAction& action : folded) {
        recorded.insert(action.id);
        if (action.failureID)
            handled.emplace(action.thread, *action.failureID);
    }
    for (const ScheduledContinuationEvent& event : events) {
        const auto failure = event.failureDate();
        if (!event.isArmed() || !failure)
            continue;
        std::optional<ConversationRef> thread = ConversationRef::parse(event.thread);
        if (!thread || recorded.contains(event.id) ||
            !handled.emplace(*thread, legacyFailure(*failure)).second)
            continue;
        append(actionOf(event, std::move(*thread),
                        {ContinuationState::superseded,
                         "Historical legacy arm was already handled; never replay automatically"}));
    }
    Record marker = newRecord(clock_.get().now());
    marker.legacySuppressionsImported = true;
    appendRecord(marker);
}

} // namespace corvane
