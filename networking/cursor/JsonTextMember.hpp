#pragma once

#include "domain/json/Json.hpp"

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

} // namespace corvane
