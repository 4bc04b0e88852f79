#pragma once

#include "domain/routing/AccountContext.hpp"
#include "domain/routing/ProjectRoutingPolicy.hpp"
#include "domain/routing/RoutingConfiguration.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The two edits of the routing policy that the account routing settings carry: the review of a
// project's workspace sharing and the reset lookahead. Pure functions.
struct RoutingPolicyReview {
    static constexpr std::string_view sharingTitle = "Review workspace sharing";
    static constexpr std::string_view invalidLookahead =
        "Enter a positive lookahead. The saved schedule is unchanged.";

    // What the workspace-sharing review shows below its title, top to bottom.
    struct Sharing {
        std::string name;
        std::string workspace;
        // "No explicit connection list: the organization boundary applies." or "Allow exactly
        // these connections:".
        std::string boundary;
        // One line per authorized connection, in the policy's order: its name (or "Unknown
        // connection"), " · ", its id.
        std::vector<std::string> connections;
        std::string recovery; // what happens to existing requests

        friend bool operator==(const Sharing&, const Sharing&) = default;
    };

    static Sharing sharing(const ProjectRoutingPolicy& project, std::span<const AccountContext> accounts);

    // The lookahead field's text: the configured seconds in the shortest decimal that reads back
    // the same ("3600.0").
    static std::string lookaheadText(const RoutingConfiguration& configuration);
    // The seconds typed, when the whole text is a finite number above zero.
    static std::optional<double> lookahead(std::string_view text);
    // The configuration to send for a lookahead: the current one with only its reset horizon
    // replaced.
    static RoutingConfiguration withLookahead(RoutingConfiguration configuration, double seconds);
};

} // namespace corvane
