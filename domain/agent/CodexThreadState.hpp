#pragma once

#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexObservedMessage.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// What was observed of one agent conversation: a Codex conversation, a Cursor chat or a native
// command-line run. `CodexThreadState{.id = key}` is a known conversation with nothing else seen.
struct CodexThreadState {
    std::string id; // the conversation key
    std::optional<std::string> name{};
    std::optional<std::string> latestTurn{};
    std::optional<Date> latestTurnStartedAt{};
    std::optional<Date> latestTurnFinishedAt{}; // absent while the turn runs
    std::optional<Date> failedAt{};             // when the turn that stopped at a usage limit ended
    std::optional<std::string> failureID{};     // "legacy:..." for failures carried over from old records
    std::optional<Date> resetsAt{};             // when that usage limit resets
    bool known = true;                          // false: the reader cannot vouch for this state (see issue)
    std::optional<std::string> issue{};
    std::vector<CodexObservedMessage> messages{}; // the user messages
    std::optional<std::string> workspace{};
    std::optional<std::string> phase{}; // free text; the Codex readers write CodexWorkState::Phase texts
    std::optional<std::string> finalResponse{};
    std::optional<AgentTargetIdentity> identity{};
    std::optional<AgentProduct> product{};
    std::optional<Uuid> accountContextID{};
    std::optional<std::string> observationSource{}; // "nativeService" or "qualifiedHistory" for Codex
    std::optional<bool> isQualification{};          // one of the system's own qualification runs
    std::optional<bool> possibleSubmission{};       // a message may have been submitted unconfirmed
    std::optional<bool> archived{};
    std::optional<bool> availableForNewWork{};

    // Whether the conversation may still be working, so that nothing else may be sent to it or
    // to its folder: true unless it is known and its phase is exactly "idle", "completed",
    // "failed" or "interrupted".
    bool mayHaveActiveWork() const;

    friend bool operator==(const CodexThreadState&, const CodexThreadState&) = default;
};
BOOST_DESCRIBE_STRUCT(CodexThreadState, (),
                      (id, name, latestTurn, latestTurnStartedAt, latestTurnFinishedAt, failedAt, failureID,
                       resetsAt, known, issue, messages, workspace, phase, finalResponse, identity, product,
                       accountContextID, observationSource, isQualification, possibleSubmission, archived,
                       availableForNewWork))

} // namespace corvane
