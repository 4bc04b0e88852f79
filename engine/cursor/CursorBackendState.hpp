#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Date.hpp"
#include "domain/cursor/CursorAccount.hpp"
#include "domain/cursor/CursorDesktopDeliveryProof.hpp"
#include "domain/cursor/CursorRegistryState.hpp"
#include "domain/cursor/CursorSnapshot.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/cursor/CursorBackendConnections.hpp"
#include "engine/cursor/CursorQualificationLease.hpp"
#include "networking/cursor/CursorRunLauncher.hpp"
#include "storage/cursor/CursorInstallation.hpp"
#include "storage/cursor/CursorManagedRuns.hpp"
#include "storage/cursor/CursorRegistry.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace corvane {

// Everything the Cursor execution backend knows, shared by the parts that make its decisions. Only
// the backend's strand touches it; the parts read and change it there and nowhere else.
//
// Registry rule: a change is made on a copy of `stored`, saved, and only then adopted; a failed
// save leaves the stored state as it was. Hook records are the one exception, saved in batches
// (CursorHookBatch): each changes `stored` at once so that the next hook of the batch builds on
// it, the batch is saved once, and a failed save returns to the state of the last save. Nothing
// else runs on the strand while a batch holds changes that are not saved.
struct CursorBackendState {
    // Builds the registry ("registry.json" in `root`, of the facilities' user, over the
    // installation's ".cursor" folder) and loads it; a missing file gives the empty state. Throws
    // the registry's error when it cannot be loaded. The agent tool and the chat stores that
    // `connections` leaves out are the installation's, which run on `pool` (blocking work: never
    // the backend's strand).
    CursorBackendState(const boost::asio::any_io_executor& pool, CursorInstallation installation,
                       const std::filesystem::path& root, CursorBackendConnections connections,
                       const EngineFacilities& facilities);
    CursorBackendState(const CursorBackendState&) = delete;
    CursorBackendState& operator=(const CursorBackendState&) = delete;

    Date now() const { return clock->now(); }
    std::string cliExecutable() const;
    std::string appExecutable() const;
    // The executable a target of the surface must name.
    std::string executable(AgentExecutionSurface surface) const;
    // The version of the surface in the current account reading, which must exist.
    const std::string& accountVersion(AgentExecutionSurface surface) const;
    AgentTargetIdentity cliTargetIdentity(const CursorCLIPreparation& preparation,
                                          const std::string& chatID) const;
    // The desktop delivery proof of the account on the installed app.
    CursorDesktopDeliveryProof deliveryProof(const CursorAccount& account) const;
    // Saves the state and adopts it; a failed save is thrown and changes nothing.
    void store(CursorRegistryState next);
    // The same, but a failed save gives false and shows its error as the snapshot's issue.
    bool storeOrPublish(CursorRegistryState next);
    // The state a hook of the batch changes in place, saved by saveAdopted; the batch's first
    // change keeps a copy of `stored` to return to when the save fails.
    CursorRegistryState& batchState();
    // Clears the chat's stop version in `stored` and in the state a failed save of the batch
    // returns to: a stop that a later hook disproved never vouches for the chat again.
    void withdrawStop(const CursorTargetReference& chat);
    // The chat's work state that a hook of the batch observed; it replaces the chat's entry in
    // `states` once the batch is saved.
    void adoptChatState(CursorTargetReference chat, CodexWorkState state);
    // Saves what the batch adopted. A failed save returns `stored` to the state of the last save,
    // drops the batch's chat states, shows its error as the snapshot's issue and gives false.
    bool saveAdopted();
    // The stored hook observation of the chat.
    const CursorSessionObservation* session(const CursorTargetReference& chat) const;
    // The chat's entry in `states`; none when the last refresh did not list it.
    const CodexWorkState* chatState(const CursorTargetReference& chat) const;
    // Why the account cannot be read now, asked without reading it; nothing when a read is to be
    // tried.
    std::optional<std::string> accountUnavailability() const;

    CursorInstallation installation;
    std::shared_ptr<const Clock> clock; // the time of every reading, record, lease and verification
    std::shared_ptr<IdSource> ids;      // the ids of dispatch intents and account contexts
    boost::asio::any_io_executor pool;
    std::stop_source shutdown; // stops the default readers' programs at shutdown
    CursorRegistry registry;
    CursorManagedRuns runs;
    CursorRunLauncher launcher;           // starts managed runs in the folders of `runs`
    CursorBackendConnections connections; // with the agent tool and the chat stores always present
    CursorRegistryState stored;
    std::optional<CursorAccount> account;
    std::optional<Date> accountAt;
    // The chats as the last refresh listed them, by their own ids; a reader may list one whose id
    // is no Cursor chat's, which is shown but never served.
    std::unordered_map<ConversationRef, CodexWorkState> states;
    std::unordered_set<CursorTargetReference> observedRuntimeChats; // the chats of managed runs; only grows
    CursorSnapshot snapshot;
    bool paused = true;
    std::uint64_t creationGeneration = 0; // one more on every pause
    bool stopped = false;
    std::unordered_map<CursorTargetReference, CursorQualificationLease> qualifications;
    std::unordered_map<AgentTargetIdentity, AgentCapability> desktopPreflights;
    std::unordered_map<AgentTargetIdentity, WorkAllowance> admissions; // admitted allowance readings

private:
    std::optional<CursorRegistryState> lastSaved_; // while a hook batch holds unsaved changes
    std::unordered_map<CursorTargetReference, CodexWorkState> adoptedStates_;
};

} // namespace corvane
