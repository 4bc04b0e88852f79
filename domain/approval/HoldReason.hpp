#pragma once

#include <string>
#include <variant>

namespace corvane {

// Why a prompt is left to the user.
namespace needsYouReason {

// Its family may never be approved without the user.
struct NotAutoApprovable {
    friend bool operator==(const NotAutoApprovable&, const NotAutoApprovable&) = default;
};

// Approving failed or the prompt kept showing; the text says why and is shown to the user.
struct ApprovalFailed {
    std::string text;
    friend bool operator==(const ApprovalFailed&, const ApprovalFailed&) = default;
};

} // namespace needsYouReason

using NeedsYouReason = std::variant<needsYouReason::NotAutoApprovable, needsYouReason::ApprovalFailed>;

// Why a live prompt waits without a countdown.
namespace holdReason {

// Automation is paused.
struct Paused {
    friend bool operator==(const Paused&, const Paused&) = default;
};

// The machine is asleep.
struct Suspended {
    friend bool operator==(const Suspended&, const Suspended&) = default;
};

// The prompt is left to the user; neither a resume nor a wake releases it.
struct NeedsYou {
    NeedsYouReason reason;
    friend bool operator==(const NeedsYou&, const NeedsYou&) = default;
};

} // namespace holdReason

using HoldReason = std::variant<holdReason::Paused, holdReason::Suspended, holdReason::NeedsYou>;

} // namespace corvane
