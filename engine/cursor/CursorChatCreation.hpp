#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Uuid.hpp"
#include "engine/cursor/CursorBackendState.hpp"
#include "engine/cursor/CursorSnapshotRefresh.hpp"

#include <boost/asio/awaitable.hpp>
#include <set>
#include <string>
#include <string_view>

namespace corvane {

// The Cursor backend's chat creation: empty desktop chats made through the desktop driver from a
// stopped source chat, and empty command-line chats made by Cursor's agent tool, each under a
// reservation that is written to the registry before anything is created and never run twice
// while its outcome is in doubt.
class CursorChatCreation {
public:
    CursorChatCreation(CursorBackendState& state, CursorSnapshotRefresh& refresh);

    // The refusal of a desktop creation whose source is no usable chat of the bound account.
    static constexpr std::string_view desktopPreconditions =
        "Desktop chat creation needs the qualified, unpaused Cursor account";

    // Creates an empty desktop chat from the stopped, selected source chat under the caller's
    // reservation id; a resolved reservation returns its chat.
    boost::asio::awaitable<AgentTargetIdentity> createDesktop(const CursorTargetReference& sourceChat,
                                                              const Uuid& reservationID);
    // Records that a creation in doubt pressed nothing, which lets its reservation run again
    // while Cursor's conversations are as they were before it.
    boost::asio::awaitable<void> reviewNotPressed(const Uuid& reservationID, const std::string& reason);
    // Creates an empty command-line chat in the workspace under the caller's reservation id.
    boost::asio::awaitable<AgentTargetIdentity> createCLI(const std::string& workspace,
                                                          const Uuid& reservationID);
    // Records the review that nothing was pressed on a desktop-creation reservation whose chat
    // does not exist yet. Refusal (invalid) for an empty or over-long text or an unknown or
    // finished reservation; a failed save is thrown.
    void recordReview(const Uuid& reservationID, const std::string& review);

private:
    // Holds a desktop reservation id in inFlight_ while its creation runs.
    class InFlight;

    CursorBackendState& state_;
    CursorSnapshotRefresh& refresh_;
    std::set<Uuid> inFlight_; // desktop reservations whose creation runs
};

} // namespace corvane
