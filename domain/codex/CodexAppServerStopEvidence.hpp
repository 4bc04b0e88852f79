#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/WorkspaceFolder.hpp"
#include "domain/json/JSONValue.hpp"

#include <string>
#include <string_view>
#include <unordered_set>

namespace corvane {

// The shape tests that the app-server stop check puts a desktop conversation's thread, turns and
// items through before it takes a turn as verifiably stopped. Each is true only for a value of an
// exact, known shape; a missing key, a value of another JSON type or an unknown kind gives false,
// so that activity this system does not understand never counts as settled. Paths are compared
// through the workspace folder's own answers; never fail.
namespace CodexAppServerStopEvidence {

// A user's conversation of the Codex product (CodexConversationOrigin.hpp: not the work
// desktop's), idle, written by a supported command-line version, with the given id and a "cwd" that is the
// workspace (canonical paths equal; a subfolder is not enough).
bool isIdleOwnedThread(const JSONValue& thread, std::string_view id, const WorkspaceFolder& workspace);

// A turn with a UUID id that completed (without an error) or failed at a usage limit, no later
// than `now` + 1 s and not before it started.
bool isSettledTurn(const JSONValue& turn, Date now);

// An item entry of one of `turns` that is conversation, the thread-creating tool's output, a
// command run in the workspace that ended with a 32-bit exit code (or was declined before it
// ran), or a completed change of 1 to 128 files inside the workspace.
bool isSettledItem(const JSONValue& entry, const WorkspaceFolder& workspace,
                   const std::unordered_set<std::string>& turns);

// One change of a file-change item: an add, update or delete of a path inside the workspace
// with its diff, moved (if at all) to a path inside the workspace.
bool isWorkspaceFileChange(const JSONValue& change, const WorkspaceFolder& workspace);

} // namespace CodexAppServerStopEvidence
} // namespace corvane
