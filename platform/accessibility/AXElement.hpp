#pragma once

#include <cstdint>
#include <memory>

namespace corvane::platform {

// An opaque reference to one element of an application's Accessibility tree (an application, a
// window, a control). Copies refer to the same element. Two references are equal when they name
// the same element, whoever obtained them and however: an element read twice compares equal to
// itself. A default-constructed reference names nothing and equals only another such reference.
class AXElement {
public:
    AXElement() = default;
    // `identity` names the element within its Accessibility implementation; `reference` is
    // whatever that implementation keeps alive for as long as the element is referred to.
    AXElement(std::shared_ptr<const void> reference, std::uint64_t identity)
        : reference_(std::move(reference))
        , identity_(identity) {}

    explicit operator bool() const noexcept { return reference_ != nullptr; }
    std::uint64_t identity() const noexcept { return identity_; }
    const std::shared_ptr<const void>& reference() const noexcept { return reference_; }

    friend bool operator==(const AXElement& a, const AXElement& b) noexcept {
        return (a.reference_ == nullptr) == (b.reference_ == nullptr) && a.identity_ == b.identity_;
    }

private:
    std::shared_ptr<const void> reference_;
    std::uint64_t identity_ = 0;
};

} // namespace corvane::platform
