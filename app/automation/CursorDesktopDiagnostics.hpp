#pragma once

#include "app/automation/CursorDesktopDriverState.hpp"
#include "app/automation/CursorElementReader.hpp"
#include "platform/accessibility/AXElement.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// Texts that tell, when a desktop step is held, what the window showed. They never fail because
// of their own bounds or deadlines; they say "partial", "unavailable or cyclic" or "deadline
// reached" instead.
class CursorDesktopDiagnostics {
public:
    static constexpr std::size_t walkBound = 1000;
    static constexpr double deadlineSeconds = 2.0;

    CursorDesktopDiagnostics(const CursorDesktopDriverState& state, const CursorElementReader& elements);

    // Which conversation the window shows as selected.
    std::string identifierInspection(const platform::AXElement& window, std::string_view expected) const;
    // What lies around a composer, up to four ancestors.
    std::string promptControlsDiagnostic(const platform::AXElement& composer) const;

private:
    const CursorDesktopDriverState& state_;
    const CursorElementReader& elements_;
};

} // namespace corvane
