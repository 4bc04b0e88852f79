#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// A diagnostic line telling which controls of Cursor's window appear selected and where the
// expected conversation's UUID shows up in their identifiers. Identifier values are never
// written out, only their presence and shape; the work and the output are bounded.
struct CursorSelectionEvidence {
    // One control as captured.
    struct Node {
        std::optional<std::string> role;
        std::optional<bool> selected;
        std::optional<std::string> identifier;    // AXIdentifier
        std::optional<std::string> domIdentifier; // AXDOMIdentifier
    };

    static std::string summary(std::span<const Node> nodes, std::string_view expected);
};

} // namespace corvane
