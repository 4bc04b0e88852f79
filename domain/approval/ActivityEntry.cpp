/*
 * Turns an outcome into its history text by visiting the variant with one overload per
 * alternative. An alternative added to Outcome without an overload here does not compile.
 */
#include "domain/approval/ActivityEntry.hpp"

namespace corvane {

std::string outcomeLabel(const ActivityEntry::Outcome& outcome) {
    struct Label {
        std::string operator()(const outcome::Approved&) const { return "Approved"; }
        std::string operator()(const outcome::ApprovedByYou&) const { return "Approved by you"; }
        std::string operator()(const outcome::WouldApprove&) const { return "Would approve"; }
        std::string operator()(const outcome::Cancelled&) const { return "Cancelled"; }
        std::string operator()(const outcome::AnsweredElsewhere&) const { return "Answered elsewhere"; }
        // The reason is appended unchanged: "timeout" gives "Left for you — timeout", and an empty
        // reason leaves the text ending after the dash.
        std::string operator()(const outcome::LeftForYou& left) const {
            return "Left for you — " + left.reason;
        }
        std::string operator()(const outcome::Failed& failed) const { return "Failed — " + failed.reason; }
    };
    return std::visit(Label{}, outcome);
}

} // namespace corvane
