#pragma once

#include "domain/cursor/CursorDesktopCreation.hpp"
#include "domain/cursor/CursorDesktopModel.hpp"
#include "platform/accessibility/AXElement.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace corvane {

namespace platform {
class Accessibility;
}

// The bounded Accessibility reads that every desktop step rests on: Cursor's application
// element, walks of a subtree, and what one element or a list of them shows. Reads only, except
// that the application element is asked to expose its whole tree.
class CursorElementReader {
public:
    static constexpr std::size_t walkBound = 4000; // a walk must hold fewer elements
    static constexpr std::string_view walkTooLarge =
        "Cursor Accessibility tree exceeds the qualified inspection bound";

    explicit CursorElementReader(platform::Accessibility& accessibility);

    // The application element of the Cursor process, with short request timeouts and its whole
    // tree exposed.
    platform::AXElement exposedApplication(pid_t pid) const;
    // The root, then its descendants breadth first; fails with walkTooLarge when the list reaches
    // walkBound elements. No visited set: the bound also ends a cyclic tree.
    std::vector<platform::AXElement> boundedWalk(const platform::AXElement& root) const;
    // The title when it is not blank, else the description.
    std::string controlLabel(const platform::AXElement& element) const;
    std::optional<CursorDesktopCreation::Frame> frame(const platform::AXElement& element) const;
    // The role, the names (title, description and, for static text, the value) and whether it is
    // enabled.
    CursorDesktopModel::Control modelControl(const platform::AXElement& element) const;
    // The role, title, description and enabled flag of each element.
    std::vector<CursorDesktopCreation::Control>
    creationControls(std::span<const platform::AXElement> elements) const;

private:
    platform::Accessibility& accessibility_;
};

} // namespace corvane
