#pragma once

#include "domain/approval/Agent.hpp"
#include "domain/approval/PromptFamily.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Hash.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// How a prompt ended.
namespace outcome {

// The system approved it and the approval took effect.
struct Approved {
    static constexpr std::string_view caseName = "approved";
    friend bool operator==(const Approved&, const Approved&) = default;
};
BOOST_DESCRIBE_STRUCT(Approved, (), ())

// As Approved, but the user asked for it to be approved at once.
struct ApprovedByYou {
    static constexpr std::string_view caseName = "approvedByYou";
    friend bool operator==(const ApprovedByYou&, const ApprovedByYou&) = default;
};
BOOST_DESCRIBE_STRUCT(ApprovedByYou, (), ())

// An observe-only prompt that would have been approved; nothing was answered.
struct WouldApprove {
    static constexpr std::string_view caseName = "wouldApprove";
    friend bool operator==(const WouldApprove&, const WouldApprove&) = default;
};
BOOST_DESCRIBE_STRUCT(WouldApprove, (), ())

struct Cancelled {
    static constexpr std::string_view caseName = "cancelled";
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
BOOST_DESCRIBE_STRUCT(Cancelled, (), ())

// The prompt went away before the system answered it.
struct AnsweredElsewhere {
    static constexpr std::string_view caseName = "answeredElsewhere";
    friend bool operator==(const AnsweredElsewhere&, const AnsweredElsewhere&) = default;
};
BOOST_DESCRIBE_STRUCT(AnsweredElsewhere, (), ())

// The system stopped handling the prompt and left it to the user, for the reason given.
struct LeftForYou {
    static constexpr std::string_view caseName = "leftForYou";
    static constexpr bool positional = true;
    std::string reason;
    friend bool operator==(const LeftForYou&, const LeftForYou&) = default;
};
BOOST_DESCRIBE_STRUCT(LeftForYou, (), (reason))

// The system tried to approve and did not succeed; the reason is the failure text.
struct Failed {
    static constexpr std::string_view caseName = "failed";
    static constexpr bool positional = true;
    std::string reason;
    friend bool operator==(const Failed&, const Failed&) = default;
};
BOOST_DESCRIBE_STRUCT(Failed, (), (reason))

} // namespace outcome

// The permanent record of one prompt the system has finished with. Never changed once made.
struct ActivityEntry {
    using Outcome =
        std::variant<outcome::Approved, outcome::ApprovedByYou, outcome::WouldApprove, outcome::Cancelled,
                     outcome::AnsweredElsewhere, outcome::LeftForYou, outcome::Failed>;

    Uuid id;
    Date date;
    Agent agent{};
    Channel channel{};
    std::string label;
    std::string summary;
    PromptFamily family{};
    Outcome outcome;
    double waited = 0; // seconds from the first sighting of the prompt to `date`
    // Copied from the prompt: what the summary leaves out of what was asked. Written only when
    // present, so an entry without it has the form entries had before it was kept.
    std::optional<WholeCommand> wholeCommand{};

    friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};
BOOST_DESCRIBE_STRUCT(ActivityEntry, (),
                      (id, date, agent, channel, label, summary, family, outcome, waited, wholeCommand))

// The outcome as the activity history shows it: "Approved", "Left for you — <reason>", ...
std::string outcomeLabel(const ActivityEntry::Outcome& outcome);

} // namespace corvane

template <>
struct std::hash<corvane::ActivityEntry> : corvane::RecordHash<corvane::ActivityEntry> {};
