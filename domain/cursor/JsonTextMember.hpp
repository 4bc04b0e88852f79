#pragma once

#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The text member of a JSON object; nothing when the value is not an object, or the member is
// absent or not a text.
inline std::optional<std::string> textMember(const json::Json& object, std::string_view key) {
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// A stored text unquoted when it is a JSON text value; any other text as stored.
inline std::string unquotedText(const std::string& stored) {
    if (stored.size() < 2 || stored.front() != '"')
        return stored;
    try {
        const json::Json value = json::parse(stored);
        if (value.is_string())
            return value.get<std::string>();
    } catch (const std::exception&) {
    }
    return stored;
}

} // namespace corvane
