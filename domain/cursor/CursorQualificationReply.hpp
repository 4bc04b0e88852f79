#pragma once

#include "domain/text/Text.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The reply of the bounded delivery and permission tests.
inline constexpr std::string_view cursorQualificationReply = "CORVANE-CURSOR-READY";

// Whether an agent's answer is that reply alone, white space and line ends around it aside.
inline bool isCursorQualificationReply(const std::optional<std::string>& answer) {
    return answer && text::trimmed(*answer) == cursorQualificationReply;
}

} // namespace corvane
