#pragma once

#include "domain/json/JSONValue.hpp"
#include "domain/json/JsonFwd.hpp"
#include "domain/json/JsonText.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Claude Code's hook input as it arrives on the hook's standard input, and the event part of
// every hook request. Its JSON keys are Claude Code's own snake_case ones; other keys are ignored.
struct HookPayload {
    // The largest hook input accepted: 1 MiB.
    static constexpr std::size_t maximumBytes = 0x100000;

    std::string hookEventName;                                 // "hook_event_name"
    std::string sessionID;                                     // "session_id"
    std::optional<std::string> cwd;                            // "cwd"
    std::optional<std::string> toolName;                       // "tool_name"
    std::optional<std::map<std::string, JSONValue>> toolInput; // "tool_input", an object
    std::optional<std::string> toolUseID;                      // "tool_use_id"

    // How hook input is read as JSON: every value an agent may write is read (a number out of
    // range as its text, half a surrogate pair as U+FFFD), up to maximumNestingDepth levels.
    static constexpr json::ParseOptions parsing{.maximumDepth = json::maximumNestingDepth,
                                                .keepUnrepresentable = true};

    // Reads hook input as a JSON document, as `parsing` says. Input over maximumBytes throws
    // WireError tooLarge; input that is no JSON text throws DecodingError, NestedTooDeeply when it
    // is nested too deeply.
    static json::Json document(std::string_view bytes);
    // Reads hook input: document(), then the payload, whose decoding throws DecodingError too.
    static HookPayload parse(std::string_view bytes);

    friend bool operator==(const HookPayload&, const HookPayload&) = default;
};

namespace json {
template <>
struct Codec<HookPayload> {
    static Json encode(const HookPayload& value, const Context& context);
    static HookPayload decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane

template <>
struct std::hash<corvane::HookPayload> {
    std::size_t operator()(const corvane::HookPayload& payload) const noexcept;
};
