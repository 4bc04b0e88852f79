#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Date.hpp"
#include "domain/work/ContinuationAction.hpp"

#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

// The pure rules of the continuation engine that its arming, its due dispatch and its delivery
// confirmation share.
namespace corvane::continuation {

// Whether the conversation's latest turn was started by the system's own managed work: the
// conversation is a qualification run, or a message of its latest turn, after an optional first
// line opening with the dispatch marker (dropped up to and including the first line feed), begins
// with a work-queue assignment ("Corvane approved task:") or with a native delivery
// qualification prompt.
bool isQueueDispatchedTurn(const CodexThreadState& conversation);

// Whether a failure id is one given to a failure carried over from the older logs: "legacy:" and
// the failure time in whole seconds since 1970 (ContinuationJournal::legacyFailure).
bool isLegacyFailure(std::string_view failureID);

// Whether two failure times name the same failure: strictly less than one second apart.
bool failureTimesMatch(Date a, Date b);

// The legacy half of failure matching, for when either failure id is a legacy one: the
// conversation must know its failure time; an action with a failure time matches by time
// (failureTimesMatch), one without matches when its failure id is the legacy id of the
// conversation's failure time.
bool legacyFailureMatches(const ContinuationAction& action, const CodexThreadState& conversation);

// Whether the action already continues the conversation's current failure, whatever its state:
// the same failure id, or, when either id is a legacy one, legacyFailureMatches. The action's
// conversation is not compared here.
bool coversFailure(const ContinuationAction& action, const CodexThreadState& conversation);

// Whether the action still continues the conversation's current failure: neither names a
// failure, both name the same one, or, when either id is a legacy one, legacyFailureMatches.
bool matchesCurrentFailure(const ContinuationAction& action, const CodexThreadState& conversation);

// The terms the continuation cycle sorts actions by. `now` is read by the caller for each test.
//
// Due: not sent yet, its `due` reached and no `retryAt` still ahead.
bool isDue(const ContinuationAction& action, Date now);
// In flight: handed over and still to be reconciled from its chat: queued or uncertain, or
// resumed while its turn is not known to be over.
bool isInFlight(const ContinuationAction& action);
// Settling: handed over, queued or uncertain (in flight without the resumed case).
bool isSettling(const ContinuationAction& action);
// Whether `candidate` is a later confirmed delivery to the same conversation on the same account
// context than `action`, at another turn: then `action`'s turn has been overtaken.
bool isLaterResumedAction(const ContinuationAction& candidate, const ContinuationAction& action);

// Whether the turn the action started can be taken as over, from the conversation's latest turn:
// its phase when the action's own turn is the latest, otherwise a later turn started since the
// send (or a native service's view), or the latest turn finished since the send.
bool executionFinished(const ContinuationAction& action, const CodexThreadState& conversation);

// Whether the action is a usage-limit retry that was cancelled, never sent, only because automatic
// resuming was switched off; a restart brings such an action back as waiting.
bool isCancelledOnlyByDisable(const ContinuationAction& action);

// The actions whose records the journal no longer needs, from the published actions (newest
// first): settled, beyond the history a bounded snapshot keeps (HistoryBound), not brought back by
// a restart, of a conversation that has nothing unsettled, and not an action of the latest
// failure its conversation has an action for (that record keeps the failure from being armed
// again while the conversation still shows it).
std::unordered_set<Uuid> compactableActions(const std::vector<ContinuationAction>& actions);

// The wait before the next attempt after a refused send, by the failures counted before it:
// 5, 15, 30, then 60 seconds.
double retryDelaySeconds(std::int64_t failuresBefore);

} // namespace corvane::continuation
