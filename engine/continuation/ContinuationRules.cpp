#include "engine/continuation/ContinuationRules.hpp"

#include "domain/core/DispatchMarker.hpp"
#include "domain/text/Text.hpp"
#include "storage/continuation/ContinuationJournal.hpp"

#include <array>
#include <cmath>
#include <string>

namespace corvane::continuation {
namespace {

constexpr std::string_view legacyPrefix = "legacy:";

// The openings of the messages that the work queue and the native delivery qualification send.
constexpr std::array<std::string_view, 2> managedWorkOpenings{
    "Corvane approved task:",
    "Corvane bounded native delivery qualification. Reply exactly CORVANE-QUALIFIED-",
};

bool opensManagedWork(std::string_view message) {
    if (message.starts_with(DispatchMarker::opening)) {
        if (const auto lineEnd = message.find('\n'); lineEnd != std::string_view::npos)
            message.remove_prefix(lineEnd + 1);
    }
    for (const std::string_view opening : managedWorkOpenings) {
        if (message.starts_with(opening))
            return true;
    }
    return false;
}

} // namespace

bool isQueueDispatchedTurn(const CodexThreadState& conversation) {
    if (conversation.isQualification == true)
        return true;
    if (!conversation.latestTurn)
        return false;
    for (const CodexObservedMessage& message : conversation.messages) {
        if (text::canonicallyEqual(message.turn, *conversation.latestTurn) && opensManagedWork(message.text))
            return true;
    }
    return false;
}

bool isLegacyFailure(std::string_view failureID) { return failureID.starts_with(legacyPrefix); }

bool failureTimesMatch(Date a, Date b) { return std::abs(a.secondsSince(b)) < 1.0; }

bool legacyFailureMatches(const ContinuationAction& action, const CodexThreadState& conversation) {
    if (!conversation.failedAt)
        return false;
    if (action.failedAt)
        return failureTimesMatch(*action.failedAt, *conversation.failedAt);
    return action.failureID &&
           text::canonicallyEqual(*action.failureID, ContinuationJournal::legacyFailure(*conversation.failedAt));
}

bool coversFailure(const ContinuationAction& action, const CodexThreadState& conversation) {
    if (!conversation.failureID)
        return false;
    if (action.failureID && text::canonicallyEqual(*action.failureID, *conversation.failureID))
        return true;
    const bool legacy = (action.failureID && isLegacyFailure(*action.failureID)) ||
                        isLegacyFailure(*conversation.failureID);
    return legacy && legacyFailureMatches(action, conversation);
}

} // namespace corvane::continuation
