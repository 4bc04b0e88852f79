#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/IdSource.hpp"
#include "domain/routing/RouteDecision.hpp"
#include "domain/routing/RoutingCandidate.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/WorkItem.hpp"

#include <cstddef>
#include <span>

namespace corvane {

// The route decision for a queued task, and whether it is a change worth recording.
struct RouteChoice {
    static constexpr std::size_t maximumDecisions = 500;

    RouteDecision decision;
    // False when the task's own latest stored decision already says the same: the same thread,
    // reason and waiting reasons (the id, account and date are not compared).
    bool isNew = true;

    // Decides among `candidates` with the router, under the task's routing project and the state's
    // configuration, with the longest positive start-up time of the started handoffs as the
    // expected cost of a move; the decision's id comes from `ids`. Refuses (Refusal unavailable):
    // - "Choose a routing project for this task" when the task has no routing or its project is
    //   not stored;
    // - "Legacy task context needs account reconciliation before handoff" when the task ran but
    //   names no data accounts;
    // - "Project rule excludes this task's source history or artifacts" when a data account is
    //   not stored or not permitted by the project.
    static RouteChoice make(const RoutingSnapshot& state, const WorkItem& task,
                            std::span<const RoutingCandidate> candidates, Date now, IdSource& ids);
};

// Whether the task's data (its source chat's history and artifacts, which belong to its data
// accounts) may move to the stored account `accountID`. Refuses (Refusal
// unavailable) with "Destination account is unresolved" when it is not stored; for a task of no
// project, with "Cross-account context requires an explicit project rule" unless every data
// account is a context of the destination's native account (vendor, native account and
// organisation); for a task of a project, with "Project sharing rule excludes task context or
// destination" unless the project is stored and permits the destination and every data account.
void validateDataAccess(const RoutingSnapshot& state, const WorkItem& task, const Uuid& accountID);

} // namespace corvane
