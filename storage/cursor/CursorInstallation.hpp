#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/cursor/CursorAccount.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Where one user's Cursor keeps its desktop app, its data and its agent command-line tool, and
// every reader of that data. A plain value that caches nothing: each call reads the files and the
// databases again. Every reader blocks its caller on files or databases, so callers run them off
// the main thread. Failures the user sees are Refusal (unavailable) with a short sentence;
// CursorLocations builds the installation every owner uses, and CursorAgentTool runs the agent
// tool it names.
struct CursorInstallation {
    std::filesystem::path home;     // the user's home folder
    std::filesystem::path app;      // the desktop app's folder
    std::filesystem::path userData; // the desktop app's user data (CursorLocations::userData)

    // The agent tool's data: ".cursor" in the home folder, standardised, links resolved.
    std::filesystem::path dataRoot() const;
    // The agent tool: ".local/bin/agent" in the home folder, links resolved.
    std::filesystem::path cli() const;
    // The desktop app's global state database.
    std::filesystem::path database() const;

    // Whether the environment lets the agent tool bill the account's included usage: no
    // non-empty "CURSOR_API_KEY", and "CURSOR_API_ENDPOINT" empty, absent or exactly Cursor's
    // own service address.
    static bool includedAuthentication(const std::map<std::string, std::string>& environment);

    // The account that both the agent tool (its "about" output, CursorAgentTool::readAbout, and
    // "cli-config.json") and the desktop app (its cached e-mail and team) are signed in to.
    CursorAccount account(std::string_view about) const;

    // Whether an executable named by a Cursor hook request belongs to this installation: for the
    // command-line surface the agent tool or the "node" beside it, for the desktop surface a file
    // inside the app's executables folder.
    bool matchesHookExecutable(const std::optional<std::string>& path, AgentExecutionSurface surface) const;

    // The conversation selected in the desktop window, as stored; nothing when none is.
    std::optional<std::string> selectedDesktopConversation() const;
    // Every desktop conversation id (sub-agents aside), lower-cased; refuses an inventory that
    // is over 500, holds an unusable id, or holds an id twice.
    std::set<std::string> desktopConversationIDs() const;
    // Whether the target is a local, unarchived desktop conversation of the signed-in account,
    // of this user and data folder, open in exactly the target's workspace.
    bool verifyDesktopTarget(const AgentTargetIdentity& target) const;
    // Whether a verified target is still an unsent draft.
    bool isDesktopDraft(const AgentTargetIdentity& target) const;

    // Every desktop conversation and command-line chat of the account that could receive work,
    // as work states of the given user, desktop conversations first.
    std::vector<CodexWorkState> sessions(const CursorAccount& account, std::uint32_t owner) const;

    // The canonical folder that a desktop workspace id stands for; nothing for an "empty-window",
    // a malformed id, or a workspace record that cannot be read or names no local folder.
    std::optional<std::string> workspaceFolder(std::string_view id) const;

    friend bool operator==(const CursorInstallation&, const CursorInstallation&) = default;
};

} // namespace corvane
