#pragma once

#include "domain/json/JSONValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The app-server's answer to one request: its result, or the reason it gave for refusing it.
struct CodexAnswer {
    JSONValue result;                     // null when the answer carries none
    std::optional<std::string> rejection; // set when the answer carries a non-null "error"

    // The answer to the request `id` that one message of the app-server holds: a message whose
    // "id" is a number equal to `id`; nothing for every other message (a notification, an answer
    // to an older request, an id that is not a number). The answer's "error", absent or null,
    // means success with its "result" (null when absent); an "error" object with a text "message"
    // is rejected with that message, any other "error" with "Codex rejected the request". Throws
    // json::DecodingError for a message that is not JSON.
    static std::optional<CodexAnswer> from(std::string_view message, std::int64_t id);
};

} // namespace corvane
