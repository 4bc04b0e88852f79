#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "engine/StepOutcome.hpp"
#include "engine/continuation/ChatActivity.hpp"
#include "engine/continuation/ContinuationEngineState.hpp"
#include "engine/continuation/ContinuationPorts.hpp"
#include "engine/continuation/WorkQueueOwnership.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace corvane {

namespace asio = boost::asio;

// Takes one due unsent action through its guards and, when they all hold, journals its
// submission intent, hands the message to the chats' delivery and records the outcome:
// `queued`, back to `waiting` when the failure proves nothing was delivered, or `uncertain`,
// never sent again. A guard that fails either leaves the action untouched (the engine is not in a
// state to send, or something changed while it waited) or records why it waits or no longer
// applies. Fails only with the journal's error; nothing is sent after a failed intent.
class DueDispatch {
public:
    // How many sends of one action in a row may fail to start their tool for a reason that does not
    // pass by itself (CodexQueueError couldNotRun, lasting) before the action is given up:
    // `cancelled`, with a sentence that names the reason. The count is kept in memory.
    static constexpr std::int64_t lastingStartAttempts = 3;

    DueDispatch(ContinuationEngineState& state, const ContinuationPorts& with,
                const WorkQueueOwnership& ownership, const ChatActivity& activity)
        : state_(state)
        , with_(with)
        , ownership_(ownership)
        , activity_(activity) {}
    DueDispatch(const DueDispatch&) = delete;
    DueDispatch& operator=(const DueDispatch&) = delete;

    asio::awaitable<void> dispatch(Uuid id);

    // One boundary of a policy update: counts begins minus ends, never below 0. While one is under
    // way nothing is sent.
    void policyUpdate(bool begin);
    // Whether the user's desktop is available for interactive work.
    void setInteractive(bool interactive);
    std::int64_t policyUpdates() const { return policyUpdates_; }
    bool interactive() const { return interactive_; }
    // Moves on at every policy boundary and every change of interactivity; a dispatch that began
    // in an earlier generation sends nothing.
    std::int64_t admissionGeneration() const { return admissionGeneration_; }

private:
    // One dispatch of one action, as its guards learn about it.
    struct Attempt {
        Uuid id;
        std::int64_t generation = 0; // the admission generation the dispatch began in
        ContinuationAction entry;    // the action as found; the intent is built from it
        DispatchProgram program;     // what every step of this dispatch runs, resolved as it read
        CodexThreadState chat;       // the conversation as read for this dispatch
        std::optional<Uuid> admitted;
    };

    using Step = StepOutcome;

    // The guards, in the order the dispatch asks them.
    asio::awaitable<Step> mayBegin(Attempt& attempt);
    asio::awaitable<Step> readChat(Attempt& attempt);
    asio::awaitable<Step> stillDueOnceRead(Attempt& attempt);
    asio::awaitable<Step> answersTheLatestFailure(Attempt& attempt);
    asio::awaitable<Step> workspaceFree(Attempt& attempt);
    asio::awaitable<Step> admitOnAccount(Attempt& attempt);
    asio::awaitable<Step> withinConcurrencyLimits(Attempt& attempt);
    asio::awaitable<Step> openChat(Attempt& attempt);
    asio::awaitable<Step> stillDueToSend(Attempt& attempt);
    // The canonical forms of the workspaces the busy-workspace check compares now, made off the
    // strand.
    asio::awaitable<ChatActivity::CanonicalWorkspaces> canonicalWorkspaces(const Attempt& attempt) const;
    // Journals the intent, then sends and records the outcome.
    asio::awaitable<void> send(const Attempt& attempt);

    // Whether the engine may still send the action it began with: it runs, no policy change is
    // under way, the owner has neither stopped nor paused resuming, no admission change happened
    // since the dispatch began, and the action is still there and unsent.
    bool stillDue(const Attempt& attempt) const;
    // Whether resuming still applies to the action: it answers no failure, or recovery is on for
    // its chat.
    bool resumingApplies(const ContinuationAction& action) const;
    // Whether the work queue neither owns the chat nor is changing what it owns.
    bool unowned(const Attempt& attempt) const;
    // The action as it stands now, when it is still there and unsent: every record that follows a
    // wait starts from this version, so that the owner's changes made meanwhile are kept.
    std::optional<ContinuationAction> current(const Attempt& attempt) const;
    Step retryCurrent(const Attempt& attempt, std::string reason);
    Step updateCurrent(const Attempt& attempt, ContinuationState state, std::string reason);
    const ContinuationConfiguration& configuration() const { return state_.store().configuration(); }

    ContinuationEngineState& state_;
    const ContinuationPorts& with_;
    const WorkQueueOwnership& ownership_;
    const ChatActivity& activity_;
    std::int64_t policyUpdates_ = 0;
    std::int64_t admissionGeneration_ = 0;
    bool interactive_ = false;
    // The sends of each action that failed in a row to start their tool for a reason that does not
    // pass by itself, by action id; memory only, so a new run of the program tries again.
    std::unordered_map<Uuid, std::int64_t> lastingStartFailures_;
};

} // namespace corvane
