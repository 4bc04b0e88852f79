#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/IdSource.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ReceiptMatcher.hpp"
#include "domain/work/WorkRecoverySource.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/continuation/ContinuationStore.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

// What the continuation engine keeps between its operations: its store and the flags, counters
// and observations its parts decide by. Touched only on the engine's strand.
struct ContinuationEngineState {
    ContinuationEngineState(ContinuationJournal journal, const AppPaths& paths,
                            const ContinuationConfiguration& initial, const EngineFacilities& facilities);

    ContinuationStore store;
    std::shared_ptr<IdSource> ids; // the ids of new actions and delivery attempts
    bool active = true;
    bool processing = false; // a cycle is under way
    bool recoveryRequested = true;
    std::unordered_set<std::string> ownedThreads;    // the work queue's chats, canonical text forms
    std::vector<WorkRecoverySource> recoverySources; // the failures the work queue continues
    bool queueCommandInFlight = false;
    std::int64_t queuePage = 0;
    std::int64_t policyUpdates = 0;
    std::int64_t admissionGeneration = 0;
    bool interactive = false;
    std::vector<CodexThreadState> activityChats; // the conversations of the last discovery
    // The receipt matcher of each action awaiting its confirmation, by action id, so that each
    // cycle's read of a long conversation costs one pass over its messages.
    std::unordered_map<Uuid, ReceiptMatcher> receiptMatchers;
    // The sends of each action that failed in a row to start their tool for a reason that does not
    // pass by itself, by action id; memory only, so a new run of the program tries again.
    std::unordered_map<Uuid, std::int64_t> lastingStartFailures;

    // The canonical forms of workspaces, by their text as written.
    using CanonicalWorkspaces = std::unordered_map<std::string, std::string>;

    bool ownsThread(const ConversationRef& thread) const;
    // Refuses with "Corvane is stopping" once the engine is inactive.
    void requireActive() const;
    // Whether another conversation that may be working, or another send still in flight,
    // occupies the workspace of the conversation about to receive the action `excluding`. A pure
    // comparison of the canonical forms given, made off the strand beforehand (making a path
    // canonical looks at the files); a workspace without one (met after they were made) counts as
    // occupied, so that the action waits for the next look.
    bool workspaceBusy(const CodexThreadState& conversation, const Uuid& excluding,
                       const CanonicalWorkspaces& canonical) const;
    // The workspaces, as written, that workspaceBusy() compares for the conversation now.
    std::vector<std::string> comparedWorkspaces(const CodexThreadState& conversation,
                                                const Uuid& excluding) const;
    // Cancels the unsent actions of the conversations the work queue owns.
    void cancelEnrolled();

private:
    // Calls `rival` with the workspace of each other conversation that may be working and each
    // other send in flight that could share the conversation's workspace (nothing when it is
    // unknown), until it answers true; whether one did.
    bool anyRival(const CodexThreadState& conversation, const Uuid& excluding,
                  const std::function<bool(const std::optional<std::string>&)>& rival) const;
};

} // namespace corvane
