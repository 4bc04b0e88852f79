/*
 * Turns a project's policy into the lines of a sharing review, and moves the reset lookahead
 * between stored seconds and typed text. For the lookahead, lookaheadText() fills the field,
 * lookahead() checks what was typed, and withLookahead() puts an accepted number into a copy of
 * the configuration. The caller does the sending.
 */
#include "app/settings/RoutingPolicyReview.hpp"

#include "app/presentation/settings/TypedNumber.hpp"
#include "domain/text/NumberText.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

RoutingPolicyReview::Sharing RoutingPolicyReview::sharing(const ProjectRoutingPolicy& project,
                                                          std::span<const AccountContext> accounts) {
    Sharing review{project.name, project.workspace, {}, {}, {}};
    review.boundary = project.authorizedAccountIDs.empty()
                          ? "No explicit connection list: the organization boundary applies."
                          : "Allow exactly these connections:";
    for (const Uuid& id : project.authorizedAccountIDs) {
        // An authorized id without a matching account still gets its line: with ids A and B and
        // only A known, as "Work", the lines read "Work · A" and "Unknown connection · B".
        const auto account =
            std::ranges::find_if(accounts, [&](const AccountContext& each) { return each.id == id; });
        const std::string name = account == accounts.end() ? "Unknown connection" : account->name;
        review.connections.push_back(name + " \u00b7 " + id.text());
    }
    review.recovery = project.autoManageChats
                          ? "Existing requests may be managed under these reviewed criteria and connections."
                          : "Automatic workspace recovery remains off.";
    return review;
}

std::string RoutingPolicyReview::lookaheadText(const RoutingConfiguration& configuration) {
    return text::shortestDecimal(configuration.resetHorizonSeconds);
}

std::optional<double> RoutingPolicyReview::lookahead(std::string_view text) {
    const auto seconds = typedDecimal(text);
    // NaN would pass the comparison with zero, so the finiteness test is what stops it; 0 and -5
    // fail the comparison, 0.5 goes through.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0)
        return std::nullopt;
    return seconds;
}

RoutingConfiguration RoutingPolicyReview::withLookahead(RoutingConfiguration configuration, double seconds) {
    configuration.resetHorizonSeconds = seconds;
    return configuration;
}

} // namespace corvane
