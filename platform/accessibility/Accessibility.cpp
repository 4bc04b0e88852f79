/*
 * Answers Accessibility requests with constants, keeping no state and looking at no argument
 * except the process number, so calls need no order and no lock.
 */
#include "platform/accessibility/Accessibility.hpp"

namespace corvane::platform {

bool UnavailableAccessibility::isProcessTrusted(bool) {
    return false;
}

// The non-null reference makes the element test true, and the number as identity makes two
// elements for process 42 equal, though each call allocates its own reference.
AXElement UnavailableAccessibility::applicationElement(pid_t pid) {
    // An element that names the process but can be asked nothing.
    return AXElement(std::make_shared<const pid_t>(pid), static_cast<std::uint64_t>(pid));
}

axError::Code UnavailableAccessibility::setMessagingTimeout(const AXElement&, double) {
    return axError::apiDisabled;
}

AXResult<AXValue> UnavailableAccessibility::attribute(const AXElement&, std::string_view) {
    return AXResult<AXValue>::failed(axError::apiDisabled);
}

// The request fails as a whole, with no list, instead of succeeding with one absent entry per
// name.
AXResult<std::vector<AXAttributeValue>>
UnavailableAccessibility::attributes(const AXElement&, std::span<const std::string_view>) {
    return AXResult<std::vector<AXAttributeValue>>::failed(axError::apiDisabled);
}

axError::Code UnavailableAccessibility::setAttribute(const AXElement&, std::string_view, const AXValue&) {
    return axError::apiDisabled;
}

// An error with no value, which differs from a successful answer of false.
AXResult<bool> UnavailableAccessibility::isAttributeSettable(const AXElement&, std::string_view) {
    return AXResult<bool>::failed(axError::apiDisabled);
}

AXResult<std::vector<std::string>> UnavailableAccessibility::actionNames(const AXElement&) {
    return AXResult<std::vector<std::string>>::failed(axError::apiDisabled);
}

axError::Code UnavailableAccessibility::performAction(const AXElement&, std::string_view) {
    return axError::apiDisabled;
}

} // namespace corvane::platform
