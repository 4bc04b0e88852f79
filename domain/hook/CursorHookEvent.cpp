/*
 * Translates Cursor's hook events to and from JSON, cuts them down for sending and builds the
 * answer printed back. One list of keys drives encoding, decoding and hashing. mappedToolInput
 * brings the two forms of tool input to one map, which both the permission check and forwarded
 * rely on. output and answerFollowsDecision test the same conditions, so a change to one needs the
 * matching change in the other.
 */
#include "domain/hook/CursorHookEvent.hpp"

#include "domain/core/DispatchMarker.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/hook/detail/FieldKeys.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <utility>

namespace corvane {

// Has to stand before the codec and hash functions below that use it. A field left out here would
// be lost from the JSON and the hash, while operator== would still compare it.
template <>
struct detail::FieldKeys<CursorHookEvent> {
    // Record is deduced, so the same list serves a const event being read and a mutable one being
    // filled.
    template <class Record, class Visit>
    static void forEach(Record& event, Visit&& visit) {
        visit("hook_event_name", event.hookEventName);
        visit("conversation_id", event.conversationID);
        visit("generation_id", event.generationID);
        visit("workspace_roots", event.workspaceRoots);
        visit("user_email", event.userEmail);
        visit("cursor_version", event.cursorVersion);
        visit("transcript_path", event.transcriptPath);
        visit("command", event.command);
        visit("cwd", event.cwd);
        visit("tool_name", event.toolName);
        visit("tool_input", event.toolInput);
        visit("mcp_server_name", event.mcpServerName);
        visit("tool_use_id", event.toolUseID);
        visit("prompt", event.prompt);
        visit("text", event.text);
        visit("status", event.status);
        visit("is_background_agent", event.isBackgroundAgent);
        visit("composer_mode", event.composerMode);
        visit("error_code", event.errorCode);
        visit("resets_at", event.resetsAt);
        visit("output", event.terminalOutput);
    }
};

namespace {

using ToolInput = std::map<std::string, JSONValue>;

constexpr std::string_view shellEvent = "beforeShellExecution";
constexpr std::string_view mcpEvent = "beforeMCPExecution";
constexpr std::string_view preToolUseEvent = "preToolUse";
constexpr std::string_view submitPromptEvent = "beforeSubmitPrompt";

bool presentAndNotEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

} // namespace

CursorHookEvent::CursorHookEvent(std::string name, std::optional<std::string> conversation,
                                 std::optional<std::string> generation)
    : hookEventName(std::move(name))
    , conversationID(std::move(conversation))
    , generationID(std::move(generation)) {}

bool CursorHookEvent::permissionEvent() const {
    return std::ranges::find(permissionEvents, hookEventName) != permissionEvents.end();
}

std::optional<ToolInput> CursorHookEvent::mappedToolInput() const {
    if (!toolInput)
        return std::nullopt;
    switch (toolInput->kind()) {
    case JSONValue::Kind::object:
        return json::decode<ToolInput>(toolInput->json());
    case JSONValue::Kind::string:
        // Text holding {"file_path":"/a"} gives the same map as that object itself. A
        // DecodingError here means no usable input and does not reach the caller.
        try {
            return json::decodeText<ToolInput>(toolInput->json().get_ref<const std::string&>());
        } catch (const json::DecodingError&) {
            return std::nullopt;
        }
    default:
        return std::nullopt;
    }
}

CursorHookEvent CursorHookEvent::forwarded() const {
    if (hookEventName != preToolUseEvent)
        return *this;
    CursorHookEvent copy = *this;
    // Cleared first and refilled only with the path, so an input that cannot be mapped, or has no
    // "file_path", is sent as none. {"file_path":"/a","content":"x"} leaves as {"file_path":"/a"},
    // and a text input leaves as an object.
    copy.toolInput.reset();
    if (const auto input = mappedToolInput()) {
        if (const auto path = input->find("file_path"); path != input->end()) {
            json::Json onlyPath = json::Json::object();
            onlyPath["file_path"] = path->second.json();
            copy.toolInput = JSONValue(std::move(onlyPath));
        }
    }
    return copy;
}

bool CursorHookEvent::supportedPermissionInput() const {
    if (hookEventName == shellEvent) {
        // Trimming serves only this test; the command itself stays as it came. A cwd of "/src"
        // passes, "src" does not.
        return command && !text::trimmed(*command).empty() && cwd && cwd->starts_with('/');
    }
    if (hookEventName == mcpEvent) {
        return presentAndNotEmpty(toolName) && presentAndNotEmpty(mcpServerName) &&
               mappedToolInput().has_value();
    }
    return false;
}

bool CursorHookEvent::isCorvanePrompt() const {
    return prompt && DispatchMarker::dispatchID(*prompt).has_value();
}

std::string CursorHookEvent::output(bool allow) const {
    json::Json answer = json::Json::object();
    if (permissionEvent()) {
        // A refusal is written as "ask"; no path here writes an outright denial.
        answer["permission"] = allow ? "allow" : "ask";
    } else if (hookEventName == submitPromptEvent) {
        // With allow false, an ordinary prompt still gives true, and only a dispatch prompt is
        // held back.
        answer["continue"] = allow || !isCorvanePrompt();
    }
    return json::write(answer);
}

bool CursorHookEvent::answerFollowsDecision() const {
    return permissionEvent() || (hookEventName == submitPromptEvent && isCorvanePrompt());
}

namespace json {

Json Codec<CursorHookEvent>::encode(const CursorHookEvent& value, const Context& context) {
    return detail::encodeKeyedFields(value, context);
}

CursorHookEvent Codec<CursorHookEvent>::decode(const Json& value, const Context& context) {
    return detail::decodeKeyedFields<CursorHookEvent>(value, context);
}

} // namespace json
} // namespace corvane

// As the operator is noexcept, an exception thrown while hashing would end the process.
std::size_t
std::hash<corvane::CursorHookEvent>::operator()(const corvane::CursorHookEvent& event) const noexcept {
    return corvane::detail::hashKeyedFields(event);
}
