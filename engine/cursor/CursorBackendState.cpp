/*
 * Builds the backend's shared state and carries out its saving rules. A single change goes through
 * store() or storeOrPublish(), which write the registry before replacing the state in memory. A
 * hook batch instead changes the state in place, gathers chat states beside it and ends with
 * saveAdopted(), which keeps or drops both together. The remaining methods derive executables,
 * identities and proofs, or look up a chat.
 */
#include "engine/cursor/CursorBackendState.hpp"

#include "engine/cursor/CursorInstalledCLITool.hpp"
#include "engine/cursor/CursorInstalledChatStore.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>
#include <cassert>
#include <exception>
#include <utility>

namespace corvane {

// The members are built in the order the class declares them, and some need an earlier one: `runs`
// uses the clock, the launcher uses `runs`, and `stored` is loaded from the registry.
CursorBackendState::CursorBackendState(const boost::asio::any_io_executor& executor,
                                       CursorInstallation cursor, const std::filesystem::path& root,
                                       CursorBackendConnections injected, const EngineFacilities& facilities)
    : installation(std::move(cursor))
    , clock(facilities.clock)
    , ids(facilities.ids)
    , pool(executor)
    , registry(root / "registry.json", facilities.user.uid, installation.dataRoot().string())
    , runs(root / "runs", *clock)
    , launcher(runs, executor)
    , connections(std::move(injected))
    , stored(registry.load()) {
    // Both gaps are filled once here, so later code uses these two connections without a null
    // check.
    if (!connections.cli)
        connections.cli = std::make_shared<CursorInstalledCLITool>(installation, pool, shutdown.get_token());
    if (!connections.chats)
        connections.chats =
            std::make_shared<CursorInstalledChatStore>(installation, pool, facilities.user.uid);
}

std::string CursorBackendState::cliExecutable() const {
    return installation.cli().string();
}

std::string CursorBackendState::appExecutable() const {
    return platform::canonicalPath(installation.app.string());
}

std::string CursorBackendState::executable(AgentExecutionSurface surface) const {
    return surface == AgentExecutionSurface::desktop ? appExecutable() : cliExecutable();
}

const std::string& CursorBackendState::accountVersion(AgentExecutionSurface surface) const {
    return surface == AgentExecutionSurface::cli ? account->cliVersion : account->desktopVersion;
}

AgentTargetIdentity CursorBackendState::cliTargetIdentity(const CursorCLIPreparation& preparation,
                                                          const std::string& chatID) const {
    return AgentTargetIdentity::make(AgentProvider::cursor, AgentExecutionSurface::cli, preparation.accountID,
                                     chatID, registry.owner(), preparation.workspace, registry.dataRoot(),
                                     preparation.executable, platform::canonicalPath);
}

CursorDesktopDeliveryProof CursorBackendState::deliveryProof(const CursorAccount& forAccount) const {
    return CursorDesktopDeliveryProof{forAccount.id, forAccount.desktopVersion, appExecutable()};
}

void CursorBackendState::store(CursorRegistryState next) {
    // A state stored in mid-batch would be lost from memory if the batch's own save then failed,
    // although the registry file already held it.
    assert(!lastSaved_ && "a hook batch is saved before anything else is");
    registry.save(next);
    stored = std::move(next);
}

bool CursorBackendState::storeOrPublish(CursorRegistryState next) {
    assert(!lastSaved_ && "a hook batch is saved before anything else is");
    try {
        registry.save(next);
    } catch (const std::exception& error) {
        snapshot.issue = error.what();
        return false;
    }
    stored = std::move(next);
    return true;
}

CursorRegistryState& CursorBackendState::batchState() {
    // Only the first change of a batch takes the copy; a later one would capture changes that are
    // not saved yet.
    if (!lastSaved_)
        lastSaved_ = stored;
    return stored;
}

void CursorBackendState::withdrawStop(const CursorTargetReference& chat) {
    // The braces are evaluated left to right, so batchState() has made the copy before lastSaved_
    // is dereferenced. Clearing `stored` alone would let a failed save bring the stop back.
    for (CursorRegistryState* state : {&batchState(), &*lastSaved_}) {
        for (CursorSessionObservation& session : state->sessions) {
            if (session.state.thread.id == chat)
                session.stopHookVersion.reset();
        }
    }
}

void CursorBackendState::adoptChatState(CursorTargetReference chat, CodexWorkState state) {
    adoptedStates_.insert_or_assign(std::move(chat), std::move(state));
}

bool CursorBackendState::saveAdopted() {
    // Both are emptied before the save, so a failed one ends the batch too and the next starts
    // afresh. A batch that gathered only chat states has no copy to return to and skips the
    // registry.
    auto chatStates = std::exchange(adoptedStates_, {});
    if (auto saved = std::exchange(lastSaved_, std::nullopt)) {
        try {
            registry.save(stored);
        } catch (const std::exception& error) {
            snapshot.issue = error.what();
            stored = std::move(*saved);
            return false;
        }
    }
    for (auto& [chat, state] : chatStates)
        states.insert_or_assign(ConversationRef(chat), std::move(state));
    return true;
}

const CodexWorkState* CursorBackendState::chatState(const CursorTargetReference& chat) const {
    const auto found = states.find(ConversationRef(chat));
    return found == states.end() ? nullptr : &found->second;
}

// The pointer leads into `stored.sessions`, so it must not be kept across a store() or another
// change of that list.
const CursorSessionObservation* CursorBackendState::session(const CursorTargetReference& chat) const {
    const auto found = std::ranges::find_if(stored.sessions, [&](const CursorSessionObservation& candidate) {
        return candidate.state.thread.id == chat;
    });
    return found == stored.sessions.end() ? nullptr : &*found;
}

std::optional<std::string> CursorBackendState::accountUnavailability() const {
    return connections.cli->unavailability();
}

} // namespace corvane
