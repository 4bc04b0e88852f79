#pragma once

#include "domain/json/JSONValue.hpp"
#include "domain/json/JsonFwd.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One hook event of Cursor (desktop app or command-line agent), with Cursor's own snake_case
// JSON keys; `terminalOutput` is the key "output". Only "hook_event_name" is required; any other
// key may be missing or null, but a value of the wrong type fails the whole event. Event names
// are compared exactly, letter case included.
struct CursorHookEvent {
    // The events that ask for a permission decision.
    static constexpr std::array<std::string_view, 2> permissionEvents{"beforeShellExecution",
                                                                      "beforeMCPExecution"};

    std::string hookEventName;                              // "hook_event_name"
    std::optional<std::string> conversationID;              // "conversation_id"
    std::optional<std::string> generationID;                // "generation_id"
    std::optional<std::vector<std::string>> workspaceRoots; // "workspace_roots"
    std::optional<std::string> userEmail;                   // "user_email"
    std::optional<std::string> cursorVersion;               // "cursor_version"
    std::optional<std::string> transcriptPath;              // "transcript_path"
    std::optional<std::string> command;                     // "command"
    std::optional<std::string> cwd;                         // "cwd"
    std::optional<std::string> toolName;                    // "tool_name"
    std::optional<JSONValue> toolInput;                     // "tool_input": an object, or a text holding one
    std::optional<std::string> mcpServerName;               // "mcp_server_name"
    std::optional<std::string> toolUseID;                   // "tool_use_id"
    std::optional<std::string> prompt;                      // "prompt"
    std::optional<std::string> text;                        // "text"
    std::optional<std::string> status;                      // "status"
    std::optional<bool> isBackgroundAgent;                  // "is_background_agent"
    std::optional<std::string> composerMode;                // "composer_mode"
    std::optional<std::string> errorCode;                   // "error_code"
    std::optional<std::string> resetsAt;                    // "resets_at"
    std::optional<std::string> terminalOutput;              // "output"

    CursorHookEvent() = default;
    // An event with these fields and no others.
    explicit CursorHookEvent(std::string name, std::optional<std::string> conversation = std::nullopt,
                             std::optional<std::string> generation = std::nullopt);

    // Whether the event asks for a permission decision; the hook gives such an event a decision
    // deadline of 118 s and every other event 8 s.
    bool permissionEvent() const;

    // The tool input as an object: the object itself, or the object a text input holds as JSON.
    // Anything else, and text that is not a JSON object, gives nothing.
    std::optional<std::map<std::string, JSONValue>> mappedToolInput() const;

    // The copy the hook sends to Corvane. A "preToolUse" event keeps at most the "file_path" of
    // its tool input, never the content or edit the tool call carries; every other event is sent
    // unchanged.
    CursorHookEvent forwarded() const;

    // Whether a permission event carries what its decision needs: for "beforeShellExecution" a
    // command that is not blank and an absolute cwd; for "beforeMCPExecution" a tool name, a
    // server name and a tool input object. False for every other event.
    bool supportedPermissionInput() const;

    // Whether the prompt is one of the system's dispatch prompts: its first non-empty line is
    // exactly "[CORVANE-DISPATCH:" + a UUID in either case + "]", nothing trimmed.
    bool isCorvanePrompt() const;

    // The answer the hook prints to Cursor (before its line feed): {"permission":"allow"} or
    // {"permission":"ask"} for a permission event; {"continue":true}, or {"continue":false} for a
    // dispatch prompt that was not allowed, for "beforeSubmitPrompt"; {} for everything else.
    std::string output(bool allow) const;
    // Whether output(allow) differs with allow: for a permission event and a dispatch prompt only.
    bool answerFollowsDecision() const;

    friend bool operator==(const CursorHookEvent&, const CursorHookEvent&) = default;
};

namespace json {
template <>
struct Codec<CursorHookEvent> {
    static Json encode(const CursorHookEvent& value, const Context& context);
    static CursorHookEvent decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane

template <>
struct std::hash<corvane::CursorHookEvent> {
    std::size_t operator()(const corvane::CursorHookEvent& event) const noexcept;
};
