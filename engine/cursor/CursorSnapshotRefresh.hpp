#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "engine/StepOutcome.hpp"
#include "engine/cursor/CursorBackendState.hpp"
#include "engine/cursor/CursorSharedAccountRead.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

namespace corvane {

// The Cursor backend's snapshot refresh: the account, its chats, the hook observations, the
// prepared chats and the managed runs folded into the published chats and capabilities, and the
// proofs that the managed runs and the desktop app delivered their bounded tests.
class CursorSnapshotRefresh {
public:
    CursorSnapshotRefresh(CursorBackendState& state, CursorSharedAccountRead& accountRead);

    // Re-reads the account (unless a reading at most 30 s old serves and the caller does not
    // force it), its chats and the rest, and rebuilds the snapshot. Never fails: a problem ends as
    // a text in the snapshot. Runs on the backend's strand; the state may change across it.
    boost::asio::awaitable<void> run(bool forceAccount);

    // The chats of the last refresh that something vouches for, while the account reading is at
    // most 60 s old.
    std::vector<CodexThreadState> discoverable() const;

    // Cursor's own included-usage reading for the authorised account under the stored
    // qualification; throws when there is none or it cannot be trusted.
    WorkAllowance includedAllowance(const CursorAccount& account) const;

private:
    // What one refresh has learnt so far.
    struct Pass;

    // The steps of a refresh, in order; those that can end it say whether it goes on.
    boost::asio::awaitable<StepOutcome> readAccount(Pass& pass, bool forceAccount);
    boost::asio::awaitable<StepOutcome> readChats(Pass& pass);
    void takeReadChats(Pass& pass) const;
    void foldHookObservations(Pass& pass) const;
    void addPreparedCLIChats(Pass& pass) const;
    void addPreparedDesktopDrafts(Pass& pass) const;
    StepOutcome foldManagedRuns(Pass& pass);
    StepOutcome recordCLIDeliveryProof(const Pass& pass, const CursorManagedRun& run,
                                       const CodexWorkState& runState);
    StepOutcome recordDesktopDeliveryProof(const Pass& pass);
    void publishChats(Pass& pass);
    void publishCapabilities(const Pass& pass);
    boost::asio::awaitable<void> checkSelectedDesktopChat(const Pass& pass);

    // Whether a hook observation of the registry names the chat.
    bool observedByHook(const CursorTargetReference& chat) const;
    // Saves the registry's new state, or publishes the failure and stops the refresh.
    StepOutcome save(CursorRegistryState changed);
    // Nothing can be vouched for after a failed refresh: every chat reads not known, and the
    // capabilities that depend on the refresh lose their qualification.
    void publishFailure(const std::string& text);
    StepOutcome failed(const std::string& text);

    CursorBackendState& state_;
    CursorSharedAccountRead& accountRead_;
};

} // namespace corvane
