/*
 * Gives the Cursor drivers plain optionals and a plain session state in place of the platform's
 * own results. The attribute readers differ only in the kind they hand to typedAttribute(), so a
 * caller cannot tell a failed request from a value of another kind.
 */
#include "app/automation/CursorAccessibilityReaders.hpp"

#include "domain/text/Text.hpp"
#include "platform/session/DesktopSession.hpp"

namespace corvane {

DesktopSessionReadiness desktopReadiness(const platform::DesktopSession& session) {
    // One state() call feeds all four fields, so they come from the same look at the session.
    const platform::DesktopSessionState state = session.state();
    return DesktopSessionReadiness{
        .ownerMatches = state.ownerMatches,
        .onConsole = state.onConsole,
        .sessionLocked = state.sessionLocked,
        .consoleLocked = state.consoleLocked,
    };
}

std::optional<std::string> stringAttribute(platform::Accessibility& accessibility,
                                           const platform::AXElement& element, std::string_view name) {
    return typedAttribute<std::string>(accessibility, element, name);
}

std::optional<std::vector<std::string>> stringListAttribute(platform::Accessibility& accessibility,
                                                            const platform::AXElement& element,
                                                            std::string_view name) {
    return typedAttribute<std::vector<std::string>>(accessibility, element, name);
}

std::optional<bool> boolAttribute(platform::Accessibility& accessibility, const platform::AXElement& element,
                                  std::string_view name) {
    return typedAttribute<bool>(accessibility, element, name);
}

std::optional<std::vector<platform::AXElement>> elementListAttribute(platform::Accessibility& accessibility,
                                                                     const platform::AXElement& element,
                                                                     std::string_view name) {
    // A list that was read but is empty comes back as an empty vector, not as absent.
    return typedAttribute<std::vector<platform::AXElement>>(accessibility, element, name);
}

} // namespace corvane

namespace corvane {

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    // "Auto Balance" contains "BALANCE": lower-cased, the part is found at position 5. An empty
    // part is found in every text.
    return text::lowercased(text).find(text::lowercased(part)) != std::string::npos;
}

} // namespace corvane
