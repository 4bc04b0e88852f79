#pragma once

#include "platform/accessibility/AXElement.hpp"
#include "platform/accessibility/AXError.hpp"
#include "platform/accessibility/AXValue.hpp"

#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace corvane::platform {

// The desktop's Accessibility interface: reading other applications' controls and pressing them.
// Every request is synchronous and answers with the platform's code; a request to an application
// that does not answer within its messaging time limit fails with axError::cannotComplete. Calls
// may be made from any thread, one at a time per caller.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether this process may use Accessibility. With `prompt`, the system may also ask the user
    // to allow it (the answer is still the current state).
    virtual bool isProcessTrusted(bool prompt) = 0;

    // The element that stands for the whole application of the process.
    virtual AXElement applicationElement(pid_t pid) = 0;
    // Limits how long every later request to the application's elements waits for an answer.
    virtual axError::Code setMessagingTimeout(const AXElement& application, double seconds) = 0;

    virtual AXResult<AXValue> attribute(const AXElement& element, std::string_view name) = 0;
    // Several attributes in one request: on success one entry per name, in their order, each
    // absent when that attribute could not be read.
    virtual AXResult<std::vector<AXAttributeValue>> attributes(const AXElement& element,
                                                               std::span<const std::string_view> names) = 0;
    virtual axError::Code setAttribute(const AXElement& element, std::string_view name,
                                       const AXValue& value) = 0;
    virtual AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view name) = 0;

    virtual AXResult<std::vector<std::string>> actionNames(const AXElement& element) = 0;
    virtual axError::Code performAction(const AXElement& element, std::string_view action) = 0;
};

// The interface on a system without one (Linux): the process is never trusted, and every request
// fails with axError::apiDisabled.
class UnavailableAccessibility final : public Accessibility {
public:
    bool isProcessTrusted(bool prompt) override;
    AXElement applicationElement(pid_t pid) override;
    axError::Code setMessagingTimeout(const AXElement& application, double seconds) override;
    AXResult<AXValue> attribute(const AXElement& element, std::string_view name) override;
    AXResult<std::vector<AXAttributeValue>> attributes(const AXElement& element,
                                                       std::span<const std::string_view> names) override;
    axError::Code setAttribute(const AXElement& element, std::string_view name,
                               const AXValue& value) override;
    AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view name) override;
    AXResult<std::vector<std::string>> actionNames(const AXElement& element) override;
    axError::Code performAction(const AXElement& element, std::string_view action) override;
};

} // namespace corvane::platform
