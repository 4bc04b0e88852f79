#pragma once

#include "domain/agent/AgentProduct.hpp"
#include "domain/json/JsonFwd.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace corvane {

// Which Codex conversations are the user's own desktop conversations: the ones the system lists,
// reads, resumes and lets occupy a workspace. A conversation is described by its app-server
// thread object ("originator", "source", "parentThreadId") or by the payload of its rollout's
// "session_meta" record ("originator", "source"); both are read the same way.
//
// The user's conversations are those of the Codex desktop app ("Codex Desktop", and the work
// desktop "codex_work_desktop") and, where the Codex command-line tool's app-server daemon stands
// in for the desktop app, those made with the tool: the interactive tool ("codex-tui", which the
// daemon hosts as source "vscode" and which runs as "cli" on its own) and its "exec" command
// ("codex_exec" with source "exec"). The tool's originators count only with one of their own
// sources; the desktop app's also without a source. A sub-conversation (a non-null
// "parentThreadId", or a source that is not text, as a sub-agent's is) and a conversation of any
// other client (an editor extension, a bare app-server client) are not the user's.
namespace CodexConversationOrigin {

// The product of a user's conversation (`chatGPTWork` for the work desktop, else `codex`);
// nothing for any other conversation or a value that is not an object.
std::optional<AgentProduct> product(const json::Json& conversation);

// Whether the conversation is one of the user's (product() gives one).
bool isUserConversation(const json::Json& conversation);

// The sources of the user's conversations, as a listing names the kinds it asks for: the
// app-server lists only the interactive ones unless asked.
std::span<const std::string_view> sourceKinds();

// Whether the conversation is a run of the tool's "exec" command: "codex_exec" with source
// "exec", without a parent.
bool isExecRun(const json::Json& conversation);

} // namespace CodexConversationOrigin
} // namespace corvane
