#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/approval/AgentPrompt.hpp"
#include "domain/core/Clock.hpp"
#include "domain/cursor/CursorDesktopApprovalMatch.hpp"
#include "domain/cursor/CursorDesktopApprovalQualification.hpp"
#include "domain/cursor/CursorDesktopApprovalRecord.hpp"
#include "domain/cursor/CursorDesktopWindowScan.hpp"
#include "domain/cursor/CursorPendingDesktopCommand.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "engine/approval/PromptResponder.hpp"
#include "engine/approval/SourceStatus.hpp"
#include "engine/sources/CursorDesktopApprovalSurface.hpp"
#include "platform/async/Actor.hpp"
#include "storage/cursor/CursorDesktopApprovalStore.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

// Answers the Run cards (shell commands) and edit prompts (writes outside the workspace) that
// Cursor's desktop app shows for its own permission requests. It keeps the requests that a
// verified Cursor hook announced, reads Cursor's window while something waits, announces a card
// it can bind to exactly one such request to the approval engine as a prompt, and when the
// engine's countdown ends presses the card's Run control: at most once per request, only after
// the intent to press is on disk, and never again when the press may have happened.
//
// An actor. The Cursor runtime builds one when desktop approvals are turned on, runs its loop in
// a task of its own and feeds it the hook events; it cancels the task, awaits stop() and drops
// the source when they are turned off. Every operation that waits (the reading, the press, the
// revalidation, the engine) checks the source's state again once it resumes. The store is
// called on the actor's strand: its calls are short file operations, and recording an intent or
// settling a record must read and write the Run records with nothing in between.
class CursorDesktopApprovalSource final : public Actor,
                                          public PromptResponder,
                                          public std::enable_shared_from_this<CursorDesktopApprovalSource> {
    struct Token {};

public:
    // Seconds a pending request lives, counted from its receivedAt.
    static constexpr double pendingLifetime = 900;
    // Seconds an edit request lives while its card is not the one showing.
    static constexpr double unseenEditLifetime = 60;
    // The least seconds between two readings while nothing is pending or showing.
    static constexpr double discoveryInterval = 5;
    // Of the keys of the captures taken during scans, a source writes no more once it holds
    // this many.
    static constexpr std::size_t captureKeyLimit = 200;
    // The longest part of a command that a prompt's summary shows, in characters.
    static constexpr std::size_t summaryCommandLength = 200;

    // Whether a request is still the current, verified turn of its conversation; asked just
    // before a press and while qualifying. Safe to call from any task.
    using Revalidate = std::function<asio::awaitable<bool>(CursorPendingDesktopCommand)>;
    // Whether an edit request's target may still be written as it was verified (see
    // CursorDesktopEditRecheck); asked for edit requests just before the intent is recorded.
    using EditPathCheck = std::function<bool(const CursorPendingDesktopCommand&)>;

    // The last hook event that reached the source, and what became of it.
    struct Hook {
        Date date;
        std::string note; // "registered", or "not registered: " and the reason
    };

    // Builds the source and restores the qualifications and the pending requests younger than
    // pendingLifetime from the store. The facilities' clock stamps everything; their ids name the
    // captures.
    static std::shared_ptr<CursorDesktopApprovalSource>
    create(const asio::any_io_executor& executor, std::shared_ptr<ApprovalEngine> engine,
           std::shared_ptr<CursorDesktopApprovalSurface> surface, CursorDesktopApprovalStore store,
           std::chrono::steady_clock::duration interval, const EngineFacilities& facilities,
           Revalidate revalidate, EditPathCheck editPathCheck);

    CursorDesktopApprovalSource(Token, const asio::any_io_executor& executor,
                                std::shared_ptr<ApprovalEngine> engine,
                                std::shared_ptr<CursorDesktopApprovalSurface> surface,
                                CursorDesktopApprovalStore store,
                                std::chrono::steady_clock::duration interval,
                                const EngineFacilities& facilities, Revalidate revalidate,
                                EditPathCheck editPathCheck);

    // While paused nothing is pressed and nothing qualified; requests are still kept and
    // cards still announced. A new source starts paused.
    asio::awaitable<void> setPaused(bool paused);

    // Hook events. A verified request arrived; ignored once the source is stopped.
    asio::awaitable<void> registerRequest(CursorPendingDesktopCommand command);
    // A hook request was not registered, for `reason`; for an edit request `editIn` is its
    // conversation, whose pending edit requests go.
    asio::awaitable<void> refused(std::string reason, std::optional<std::string> editIn);
    // A shell command of the conversation has run: the earliest pending request of the
    // conversation that matches the generation and the command (each when given) goes.
    asio::awaitable<void> resolve(std::string conversationID, std::optional<std::string> generationID,
                                  std::optional<std::string> command);
    // The conversation moved on: all its pending requests go.
    asio::awaitable<void> resolveConversation(std::string conversationID);
    asio::awaitable<std::size_t> pendingCount();

    // Registers with the engine, then passes every interval until the task is cancelled or the
    // source stopped.
    asio::awaitable<void> run();
    // One pass: expire, read the window (or, with nothing to wait for, at most every
    // discoveryInterval), match, report, capture and publish the status.
    asio::awaitable<void> scanOnce();
    // Ends the source: the requests leave memory but stay in the store for the next source, and
    // the source is deactivated in the engine.
    asio::awaitable<void> stop();

    // Presses Run on the card of the prompt's request, once, after recording the intent.
    asio::awaitable<ApprovalOutcome> approve(const AgentPrompt& prompt, int attempt) override;

    // Qualifies the Cursor version of a stored capture (complete, matched, in the selected
    // conversation) for its kind of request. Throws Refusal or the store's errors.
    asio::awaitable<CursorDesktopApprovalQualification> qualify(std::string captureID);
    // Qualifies from the card showing now: two readings that agree on one ready, fresh,
    // revalidated request. The request is then announced to the engine for review.
    asio::awaitable<CursorDesktopApprovalQualification> qualifyCurrentPrompt();
    // Whether desktop approvals can be published for a Cursor version, and whether Run was
    // already pressed on it.
    asio::awaitable<AgentCapability> approvalCapability(std::string currentVersion);
    asio::awaitable<std::optional<std::string>> qualifiedVersion();
    asio::awaitable<std::optional<std::string>> qualifiedEditVersion();

    // "Answering verified Cursor <version> Run and outside-workspace edit prompts · " and the
    // parts of the source's state, joined with " · ".
    asio::awaitable<std::string> statusText();
    // The status line, led by the last reading's issue when it had one.
    asio::awaitable<std::string> diagnostic();

    // The prompt that announces a pending request's card.
    static AgentPrompt prompt(const CursorPendingDesktopCommand& command, bool observeOnly);

private:
    // Everything below runs on the strand.
    Date now() const { return clock_->now(); }
    const CursorPendingDesktopCommand* pendingEntry(const Uuid& requestID) const;
    bool pendingHolds(const CursorPendingDesktopCommand& command) const;
    std::vector<CursorPendingDesktopCommand> pendingList() const;
    void erasePending(const Uuid& requestID);
    // Writes the pending table to the store; a failed write leaves memory as it is.
    void savePending() const;
    void dropPendingOfConversation(const std::string& conversationID, bool editsOnly);

    asio::awaitable<void> pass();
    std::string status() const;
    // Degraded while the last reading had an issue, else ready; either with the status line.
    SourceStatus currentStatus() const;
    // `scans` are those of the reading's windows.
    void recordCapture(const CursorDesktopScan& reading, std::span<const CursorDesktopWindowScan> scans,
                       const CursorDesktopApprovalMatch& match,
                       const std::vector<CursorPendingDesktopCommand>& pending);
    CursorDesktopApprovalQualification qualifyCapture(const std::string& captureID);
    asio::awaitable<ApprovalOutcome> press(PromptID id, int attempt, bool observeOnly);
    asio::awaitable<CursorDesktopApprovalQualification> qualifyShowing();
    // Moves the newest pressing record of the command to `state`, or removes it with none.
    void settleRecord(const CursorPendingDesktopCommand& command,
                      std::optional<CursorDesktopApprovalRecord::State> state) const;

    const SourceID id_;
    const std::shared_ptr<ApprovalEngine> engine_;
    const std::shared_ptr<CursorDesktopApprovalSurface> surface_;
    const CursorDesktopApprovalStore store_;
    const Revalidate revalidate_;
    const EditPathCheck editPathCheck_;
    const std::chrono::steady_clock::duration interval_;
    const std::shared_ptr<const Clock> clock_;
    const std::shared_ptr<IdSource> ids_;

    // Verified requests waiting for their card, unique by requestID, in the order they came.
    std::vector<CursorPendingDesktopCommand> pending_;
    // The request whose card the latest pass announced (a qualification may add one).
    std::unordered_map<PromptID, CursorPendingDesktopCommand> showing_;
    std::unordered_set<std::string> captured_;
    std::optional<CursorDesktopApprovalQualification> qualification_;
    std::optional<CursorDesktopApprovalQualification> editQualification_;
    std::optional<std::string> lastVersion_;
    bool paused_ = true;
    bool active_ = true;
    std::optional<std::string> lastIssue_;
    std::optional<Hook> lastHook_;
    std::optional<Date> lastDiscovery_;
    std::optional<std::string> unregisteredCard_;
};

} // namespace corvane
