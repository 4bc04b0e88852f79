#pragma once

#include "domain/cursor/CursorDesktopRegistration.hpp"
#include "domain/cursor/CursorPendingDesktopCommand.hpp"
#include "domain/hook/HookRequest.hpp"
#include "engine/cursor/CursorBackendState.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvane {

// The Cursor backend's desktop hook decisions: which desktop shell commands and file writes
// outside the workspace become commands that wait for Cursor's own Run or edit card, and whether
// such a command may still be approved when its card shows. Reads the state only.
class CursorDesktopDecisions {
public:
    explicit CursorDesktopDecisions(const CursorBackendState& state);

    // A verified desktop shell request as the command that waits for Cursor's Run card, or why
    // it stays with the user.
    CursorDesktopRegistration approvalCommand(const HookRequest& request) const;
    // A desktop file write outside every workspace root as the edit that waits for its card, or
    // why it stays with the user; nothing for any other request, including writes inside a
    // workspace. `home` is the user's home folder.
    std::optional<CursorDesktopRegistration> editRequest(const HookRequest& request,
                                                         const std::filesystem::path& home) const;
    // Whether a registered command may still be approved: same account, chat and turn, the chat
    // running, the desktop target verified, and for an edit the same path outside every protected
    // place.
    bool isCurrent(const CursorPendingDesktopCommand& command) const;

private:
    // What a desktop hook request proved of itself.
    struct VerifiedHook;

    // The checks every desktop hook request passes, in order; the first that fails throws its
    // refusal.
    VerifiedHook verify(const HookRequest& request, std::string_view expectedEvent,
                        std::string_view label) const;

    const CursorBackendState& state_;
};

} // namespace corvane
