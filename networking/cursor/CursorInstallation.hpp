#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/cursor/CursorAccount.hpp"
#include "networking/process/CommandLineQuery.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Where one user's Cursor keeps its desktop app, its data and its agent command-line tool, and
// every reader of that data. A plain value that caches nothing: each call reads the files, the
// databases and, for readAbout, runs the agent tool again. Every operation blocks its caller on
// files, databases or a child process, so callers run them off the main thread. Failures the user
// sees are Refusal (unavailable) with a short sentence; CursorLocations builds the
// installation every owner uses.
struct CursorInstallation {
    // The failure of an agent tool that did not describe the account: it is not installed, or its
    // run failed.
    static constexpr std::string_view unverifiedAccount = CommandLineQuery::unverifiedAccount;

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

    // Why readAbout would refuse before starting anything, read without running a program: this
    // process's environment would bill another way than included usage, or the agent tool is not
    // installed. Nothing when the tool would be run. Cheap enough to ask on every refresh, so that
    // a machine without the tool reads its absence as a value, not as a failure each time.
    std::optional<std::string> aboutUnavailability() const;

    // The agent tool's description of itself ("about --format json"), run with a 12-second
    // limit. Refuses before starting anything for the reason aboutUnavailability gives.
    std::string readAbout(std::stop_token stop = {}) const;

    // The account that both the agent tool (its "about" output and "cli-config.json") and the
    // desktop app (its cached e-mail and team) are signed in to.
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
