#pragma once

#include "domain/cursor/DesktopSessionReadiness.hpp"
#include "platform/accessibility/Accessibility.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

namespace platform {
class DesktopSession;
}

// The readers that the Cursor desktop drivers share. Each makes one request; an Accessibility
// error, a missing value or a value of another kind reads as absent. Texts come back whole.
// Callable from any thread.

// The state of the user's graphical session, read afresh.
DesktopSessionReadiness desktopReadiness(const platform::DesktopSession& session);

std::optional<std::string> stringAttribute(platform::Accessibility& accessibility,
                                           const platform::AXElement& element, std::string_view name);
std::optional<std::vector<std::string>> stringListAttribute(platform::Accessibility& accessibility,
                                                            const platform::AXElement& element,
                                                            std::string_view name);
std::optional<bool> boolAttribute(platform::Accessibility& accessibility, const platform::AXElement& element,
                                  std::string_view name);
std::optional<std::vector<platform::AXElement>> elementListAttribute(platform::Accessibility& accessibility,
                                                                     const platform::AXElement& element,
                                                                     std::string_view name);

// The attribute read as the one kind asked for: an element, a point or a size.
template <class Kind>
std::optional<Kind> typedAttribute(platform::Accessibility& accessibility, const platform::AXElement& element,
                                   std::string_view name) {
    auto read = accessibility.attribute(element, name);
    if (!read.ok())
        return std::nullopt;
    if (auto* value = std::get_if<Kind>(&*read.value))
        return std::move(*value);
    return std::nullopt;
}

// A value of a several-attribute request as the one kind asked for, or absent.
template <class Kind>
std::optional<Kind> valueAs(const platform::AXAttributeValue& value) {
    if (const Kind* typed = value ? std::get_if<Kind>(&*value) : nullptr)
        return *typed;
    return std::nullopt;
}

// The same, moving the value out of a request's result that is no longer needed.
template <class Kind>
std::optional<Kind> valueAs(platform::AXAttributeValue&& value) {
    if (Kind* typed = value ? std::get_if<Kind>(&*value) : nullptr)
        return std::move(*typed);
    return std::nullopt;
}

} // namespace corvane

namespace corvane {

// Whether `text` contains `part` once both are lower-cased (full Unicode lower-casing).
bool containsIgnoringCase(std::string_view text, std::string_view part);

} // namespace corvane
