#pragma once

#include <string>
#include <variant>

namespace corvane {

// What the owner of the approval scheduler reports after carrying out an approve effect.
namespace approvalOutcome {

// The answer went out: the waiting hook was allowed, or the keys were typed or the button pressed.
struct Sent {
    friend bool operator==(const Sent&, const Sent&) = default;
};

// There was nothing to answer any more: no hook was waiting, or the prompt no longer showed.
struct NotShowing {
    friend bool operator==(const NotShowing&, const NotShowing&) = default;
};

// A hook's answer went out, but the hook's deadline passed before it reached the hook, which
// passed nothing on: the agent asks the user. Hook prompts only.
struct TooLate {
    friend bool operator==(const TooLate&, const TooLate&) = default;
};

// A hook's answer was kept from the hook after all, for the reason given (a short sentence): its
// road looked again before it sent the allow, and found it may not. The agent asks the user.
struct Withheld {
    std::string reason;
    friend bool operator==(const Withheld&, const Withheld&) = default;
};

// The attempt failed; the text says why.
struct Failed {
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
};

} // namespace approvalOutcome

using ApprovalOutcome =
    std::variant<approvalOutcome::Sent, approvalOutcome::NotShowing, approvalOutcome::TooLate,
                 approvalOutcome::Withheld, approvalOutcome::Failed>;

} // namespace corvane
