/*
 * Turns a task and a list of candidates into one route decision. Every candidate first goes
 * through the eligibility tests; a refused one leaves its reason behind, and the others are ranked
 * as pointers into the caller's span. The ranking gives the default choice, which two later steps
 * may replace: staying on the chat the task already ran on, then leaving that chat for an earlier
 * reset. Both keep to the scope of the top candidate. The reasons collected on the way go into the
 * decision whether or not a candidate was found.
 */
#include "domain/routing/AccountRouter.hpp"

#include "domain/core/EvidenceFreshness.hpp"
#include "domain/work/WorkItem.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view noEligibleCandidate = "No eligible account and target";
constexpr std::string_view keepCurrentTarget = "Keep eligible current target";
constexpr std::string_view personalFirstPrefix = "Personal first \u00B7 ";

// Why the candidate may not take the task, or nothing when it is eligible. The tests run in
// order and the first that fails decides.
std::optional<std::string> refusal(const RoutingCandidate& candidate, const WorkItem& task,
                                   const ProjectRoutingPolicy& project, Date now) {
    const AccountContext& account = candidate.account;
    const WorkTarget& target = candidate.target;
    const AgentExecutionSurface surface = target.executionSurface();
    if (!account.enabled)
        return "Account disabled";
    if (std::ranges::find(account.surfaces, surface) == account.surfaces.end()) {
        return "Execution surface is disabled for this account";
    }
    if (account.scope == AccountScope::unclassified) {
        return "Classify this account's personal or organization allowance";
    }
    if (!project.permits(account))
        return "Project sharing policy excludes this account";
    if (target.workspace != project.workspace)
        return "Workspace differs from project";
    // The issue recorded on the account is itself the reason, and it hides whatever the identity,
    // capability and budget tests below would have said.
    if (account.issue)
        return *account.issue;
    // A missing verification date counts the same as a stale one, and must be tested first because
    // the date is dereferenced right after.
    if (!account.identityVerifiedAt || !isFreshEvidence(*account.identityVerifiedAt, now)) {
        return "Account identity needs fresh verification";
    }
    if (!candidate.capability.qualified)
        return candidate.capability.reason;
    // The cli surface is refused for a GUI task even when its target is marked as GUI qualified;
    // the other surfaces need that mark.
    if (task.requiresGUI && (surface == AgentExecutionSurface::cli || !target.guiQualified)) {
        return "Task requires qualified desktop GUI execution";
    }
    // The budget has the last word: its answer is passed on unchanged, so an empty optional from
    // it is what makes the candidate eligible.
    return account.budget.waitingReason(candidate.allowance, account, now);
}

// The most specific choice wins: the task's own routing, then the project's, then the product set
// on the task. The last resort goes by provider, where anything other than cursor falls to codex.
AgentProduct preferredProduct(const WorkItem& task, const ProjectRoutingPolicy& project) {
    if (task.routing && task.routing->preferredProduct)
        return *task.routing->preferredProduct;
    if (project.preferredProduct)
        return *project.preferredProduct;
    if (task.product)
        return *task.product;
    return task.provider() == AgentProvider::cursor ? AgentProduct::cursor : AgentProduct::codex;
}

// A cost that is absent, zero, negative, infinite or NaN turns balancing off. With a cost of 0 the
// thresholds in `balanced` would shrink to nothing, and a gain of one second could justify a move.
bool isUsableOverhead(const std::optional<double>& overhead) {
    return overhead && std::isfinite(*overhead) && *overhead > 0;
}

// Reset balancing: the candidate of the current one's scope that resets soonest, when moving to
// it is worth twice the handoff overhead both in reset time gained and in time left before that
// reset, and the reset lies within the horizon; otherwise the current candidate.
const RoutingCandidate& balanced(const RoutingCandidate& current,
                                 const std::vector<const RoutingCandidate*>& ranked,
                                 const RoutingConfiguration& configuration, Date now, double overhead) {
    const RoutingCandidate* soonest = nullptr;
    std::optional<Date> soon;
    for (const RoutingCandidate* candidate : ranked) {
        if (candidate->account.scope != current.account.scope)
            continue;
        const std::optional<Date> reset = candidate->earliestReset();
        // Strictly earlier, so among equal resets the better ranked candidate is kept.
        if (reset && (!soon || *reset < *soon)) {
            soonest = candidate;
            soon = reset;
        }
    }
    const std::optional<Date> late = current.earliestReset();
    // When the current candidate is itself the soonest, `soon` equals `late` and it stays.
    if (!soon || !late || !(*soon < *late))
        return current;
    const double untilSoon = soon->secondsSince(now);
    // With an overhead of 600 s the threshold is 1200 s. A reset 3000 s away against a current one
    // 5000 s away gains 2000 s, so the move pays if the horizon is at least 3000 s. A reset 1000 s
    // away fails, as does one already past.
    const bool worthIt = untilSoon <= configuration.resetHorizonSeconds &&
                         late->secondsSince(*soon) > 2 * overhead && untilSoon > 2 * overhead;
    return worthIt ? *soonest : current;
}

} // namespace

bool AccountRouter::precedes(const RoutingCandidate& left, const RoutingCandidate& right,
                             RoutingStrategy strategy, AgentProduct preferred) {
    // Testing for personal alone is enough for `choose`, because `refusal` has already removed
    // unclassified accounts and only two scopes are left to compare.
    if (left.account.scope != right.account.scope)
        return left.account.scope == AccountScope::personal;
    switch (strategy) {
    case RoutingStrategy::preferredWithFallback: {
        const bool leftPreferred = left.account.product == preferred;
        if (leftPreferred != (right.account.product == preferred))
            return leftPreferred;
        break;
    }
    case RoutingStrategy::capabilityThenReset:
        if (left.fit != right.fit)
            return left.fit > right.fit;
        break;
    // No key of its own: the reset comparison below, a tie-break for the other strategies, is the
    // main key here.
    case RoutingStrategy::expiringCapacity:
        break;
    }
    // Eligible candidates always report a reset; one without ranks after one with.
    const std::optional<Date> leftReset = left.earliestReset();
    const std::optional<Date> rightReset = right.earliestReset();
    if (leftReset != rightReset) {
        if (!leftReset || !rightReset)
            return leftReset.has_value();
        return *leftReset < *rightReset;
    }
    if (left.account.priority != right.account.priority)
        return left.account.priority < right.account.priority;
    return left.target.thread < right.target.thread;
}

RouteDecision AccountRouter::choose(const WorkItem& task, const ProjectRoutingPolicy& project,
                                    std::span<const RoutingCandidate> candidates,
                                    const RoutingConfiguration& configuration, Date now,
                                    std::optional<double> handoffOverhead, IdSource& ids) {
    std::vector<const RoutingCandidate*> ranked;
    std::map<std::string, std::string> waiting;
    for (const RoutingCandidate& candidate : candidates) {
        if (auto reason = refusal(candidate, task, project, now)) {
            waiting.insert_or_assign(candidate.target.thread.key(), std::move(*reason));
        } else {
            ranked.push_back(&candidate);
        }
    }
    // An empty candidate list ends here too. Past this point `ranked` has at least one entry,
    // which `front()` relies on.
    if (ranked.empty()) {
        return RouteDecision::make(task.id, std::nullopt, std::nullopt, now, std::string(noEligibleCandidate),
                                   std::move(waiting), ids);
    }

    const AgentProduct preferred = preferredProduct(task, project);
    const RoutingStrategy strategy = project.strategy.value_or(configuration.strategy);
    std::ranges::stable_sort(ranked, [&](const RoutingCandidate* left, const RoutingCandidate* right) {
        return precedes(*left, *right, strategy, preferred);
    });

    const RoutingCandidate& top = *ranked.front();
    // Only eligible candidates are searched, so a current chat that was refused is not found and
    // the task goes to the top one.
    const auto current = std::ranges::find(
        ranked, task.thread,
        [](const RoutingCandidate* candidate) -> const ConversationRef& { return candidate->target.thread; });
    const RoutingCandidate* chosen = &top;
    // The scope test makes a task that ran on an organization account leave it as soon as a
    // personal one is eligible.
    if (current != ranked.end() && !task.runs.empty() && (*current)->account.scope == top.account.scope) {
        chosen = *current;
        if (configuration.proactiveResetBalancing && task.checkpoint && isUsableOverhead(handoffOverhead)) {
            chosen = &balanced(**current, ranked, configuration, now, *handoffOverhead);
        }
    }

    const ConversationRef& thread = chosen->target.thread;
    // The text follows from the thread chosen, not from the path taken: a task without runs whose
    // own chat ranks first is also reported as kept.
    std::string reason = thread == task.thread
                             ? std::string(keepCurrentTarget)
                             : std::string(personalFirstPrefix) + std::string(label(strategy));
    return RouteDecision::make(task.id, chosen->account.id, thread, now, std::move(reason),
                               std::move(waiting), ids);
}

} // namespace corvane
