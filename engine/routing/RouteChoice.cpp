/*
 * Checks that a task may be routed under its project, lets AccountRouter pick the route, and
 * separately guards the move of a task's data to a given account. Both entry points only read the
 * snapshot and throw when a condition fails, so a normal return means the checks passed. They
 * share one test, that every data account is stored and permitted by the project. Storing the
 * returned decision is left to the caller, which learns from the comparison with earlier decisions
 * whether it is new.
 */
#include "engine/routing/RouteChoice.hpp"

#include "domain/agent/AgentProduct.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/routing/AccountRouter.hpp"
#include "engine/routing/StoredRecords.hpp"

#include <algorithm>
#include <optional>
#include <ranges>
#include <vector>

namespace corvane {
namespace {

// Whether every data account of the task is stored and permitted by the project.
bool permitsDataAccounts(const RoutingSnapshot& state, const ProjectRoutingPolicy& project,
                         const std::vector<Uuid>& dataAccounts) {
    // An empty list passes. This is why make first refuses a task that has run but names no data
    // accounts: here it would look fully permitted.
    return std::ranges::all_of(dataAccounts, [&](const Uuid& id) {
        const AccountContext* account = storedAccount(state, id);
        return account && project.permits(*account);
    });
}

// The longest positive time a started handoff took from its preparation to its start.
std::optional<double> handoffOverhead(const RoutingSnapshot& state) {
    std::optional<double> longest;
    for (const HandoffRecord& handoff : state.handoffs) {
        if (handoff.phase != HandoffPhase::started || !handoff.startedAt)
            continue;
        const double duration = handoff.startedAt->secondsSince(handoff.date);
        // Durations of 4, 9 and -2 seconds give 9. When no duration is positive the result stays
        // empty rather than 0, so the router can tell "not measured" from "free".
        if (duration > 0 && (!longest || duration > *longest))
            longest = duration;
    }
    return longest;
}

bool saysTheSame(const RouteDecision& stored, const RouteDecision& decision) {
    return stored.thread == decision.thread && stored.reason == decision.reason &&
           stored.waiting == decision.waiting;
}

} // namespace

RouteChoice RouteChoice::make(const RoutingSnapshot& state, const WorkItem& task,
                              std::span<const RoutingCandidate> candidates, Date now, IdSource& ids) {
    const ProjectRoutingPolicy* project =
        task.routing ? storedProject(state, task.routing->projectID) : nullptr;
    if (!project)
        throw Refusal::unavailable("Choose a routing project for this task");
    if (!task.runs.empty() && (!task.dataAccountIDs || task.dataAccountIDs->empty()))
        throw Refusal::unavailable("Legacy task context needs account reconciliation before handoff");
    if (!permitsDataAccounts(state, *project, task.dataAccountIDs.value_or(std::vector<Uuid>{})))
        throw Refusal::unavailable("Project rule excludes this task's source history or artifacts");

    RouteDecision decision = AccountRouter::choose(task, *project, candidates, state.configuration, now,
                                                   handoffOverhead(state), ids);
    // The search runs from the back, so it relies on decisions being stored oldest first. With
    // decisions for tasks A, B, A in that order, a new one for A is compared with the third.
    const auto newestFirst = state.decisions | std::views::reverse;
    const auto latest = std::ranges::find(newestFirst, task.id, &RouteDecision::taskID);
    // This has to be worked out before the next statement, which moves the decision away.
    const bool isNew = latest == newestFirst.end() || !saysTheSame(*latest, decision);
    return RouteChoice{.decision = std::move(decision), .isNew = isNew};
}

void validateDataAccess(const RoutingSnapshot& state, const WorkItem& task, const Uuid& accountID) {
    const AccountContext* destination = storedAccount(state, accountID);
    if (!destination)
        throw Refusal::unavailable("Destination account is unresolved");
    const std::vector<Uuid> dataAccounts = task.dataAccountIDs.value_or(std::vector<Uuid>{});

    // Without a project there is no policy to ask, so identity decides: two contexts with
    // different ids still match when they reach the same native account.
    if (!task.projectID && !task.routing) {
        const bool sameNativeAccount = std::ranges::all_of(dataAccounts, [&](const Uuid& id) {
            const AccountContext* account = storedAccount(state, id);
            return account && vendorWord(account->product) == vendorWord(destination->product) &&
                   account->nativeAccountID == destination->nativeAccountID &&
                   account->organizationID == destination->organizationID;
        });
        if (!sameNativeAccount)
            throw Refusal::unavailable("Cross-account context requires an explicit project rule");
        return;
    }

    // The task's own project wins over the one in its routing. Reading routing here relies on the
    // branch above, which has already dealt with tasks that have neither.
    const Uuid projectID = task.projectID ? *task.projectID : task.routing->projectID;
    const ProjectRoutingPolicy* project = storedProject(state, projectID);
    if (!project || !project->permits(*destination) || !permitsDataAccounts(state, *project, dataAccounts))
        throw Refusal::unavailable("Project sharing rule excludes task context or destination");
}

} // namespace corvane
