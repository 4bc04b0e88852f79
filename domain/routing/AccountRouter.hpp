#pragma once

#include "domain/agent/AgentProduct.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/IdSource.hpp"
#include "domain/routing/ProjectRoutingPolicy.hpp"
#include "domain/routing/RouteDecision.hpp"
#include "domain/routing/RoutingCandidate.hpp"
#include "domain/routing/RoutingConfiguration.hpp"
#include "domain/routing/RoutingStrategy.hpp"

#include <optional>
#include <span>

namespace corvane {

struct WorkItem;

// The route decision: which account and chat should run a task next, or why none may.
class AccountRouter {
public:
    AccountRouter() = delete;

    // Filters the candidates through the eligibility tests (remembering why each refused one
    // waits), ranks the eligible ones with `precedes`, keeps a task that already ran on its
    // current chat while that chat is eligible and in the top's scope, and moves it early to a
    // chat of that scope whose allowance resets sooner when balancing pays off. `handoffOverhead`
    // is what a move to another chat is expected to cost, in seconds. The decision's id comes
    // from `ids`. Never fails.
    static RouteDecision choose(const WorkItem& task, const ProjectRoutingPolicy& project,
                                std::span<const RoutingCandidate> candidates,
                                const RoutingConfiguration& configuration, Date now,
                                std::optional<double> handoffOverhead, IdSource& ids);

    // Whether `left` ranks before `right`: personal allowance first, then the strategy's key
    // (the preferred product, or the higher fit), then the earlier reset, the lower account
    // priority and the smaller thread text.
    static bool precedes(const RoutingCandidate& left, const RoutingCandidate& right,
                         RoutingStrategy strategy, AgentProduct preferred);
};

} // namespace corvane
