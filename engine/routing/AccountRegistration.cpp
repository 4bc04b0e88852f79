/*
 * Merges a freshly discovered account context into a copy of the routing state and tells the
 * caller whether the result must be stored. The stored context with the same binding supplies the
 * id and the user's settings, then the budgets of contexts sharing the verified account may
 * tighten the policy. With the budget settled, the previous and new allowances are compared for
 * resets, and only then is the old observation replaced. The input state is left as it was, so the
 * caller decides when the new one takes effect.
 */
#include "engine/routing/AccountRegistration.hpp"

#include "domain/text/NumberText.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

// An observation taken at most this long before a reset tells what expired unused.
constexpr double reliableResetLeadSeconds = 60;
// The ceiling of a window that no cap matches.
constexpr double noCeilingPercent = 100;

// The user's settings of a stored context carried over to its rediscovery.
void takeUserSettings(AccountContext& context, const AccountContext& stored) {
    context.id = stored.id;
    context.name = stored.name;
    context.enabled = stored.enabled;
    context.priority = stored.priority;
    context.budget = stored.budget;
    context.surfaces = stored.surfaces;
    context.allowUsageNavigation = stored.allowUsageNavigation;
    context.maximumConcurrentTasks = stored.maximumConcurrentTasks;
    context.transportFingerprint = stored.transportFingerprint;
    context.cliTransportFingerprint = stored.cliTransportFingerprint;
    // A context made from a conversation's identity, which knows the canonical path alone, keeps
    // the path the stored one runs by.
    if (!context.launchPath)
        context.launchPath = stored.launchPath;
    // A scope verified by this discovery wins; any other value gives way to the stored scope.
    if (context.scopeVerified != true)
        context.scope = stored.scope;
}

// Whether two budgets set the same policy, whatever the order of their caps.
bool samePolicy(AccountBudget left, AccountBudget right) {
    // Both budgets are taken by value, so sorting leaves the callers' cap order alone.
    const auto byID = [](const AllowanceCap& a, const AllowanceCap& b) { return a.id() < b.id(); };
    std::ranges::stable_sort(left.caps, byID);
    std::ranges::stable_sort(right.caps, byID);
    return left == right;
}

// Whether the two lists hold the same accounts when the verification times are not compared.
bool sameIgnoringVerification(const std::vector<AccountContext>& left,
                              const std::vector<AccountContext>& right) {
    // The pairs are compared in order, so a context that was appended or moved counts as a change.
    // Each pair is copied to clear the times.
    return std::ranges::equal(left, right, [](AccountContext a, AccountContext b) {
        a.identityVerifiedAt.reset();
        b.identityVerifiedAt.reset();
        return a == b;
    });
}

const AccountObservation* firstObservation(const RoutingSnapshot& state, const Uuid& accountID) {
    const auto found = std::ranges::find(state.observations, accountID, &AccountObservation::accountID);
    return found == state.observations.end() ? nullptr : &*found;
}

// The lowest percentage among the caps matching the window: caps of 80 and 60 give 60.
double ceilingPercent(const AccountBudget& budget, const WorkAllowanceWindow& window) {
    double ceiling = noCeilingPercent;
    bool matched = false;
    for (const AllowanceCap& cap : budget.caps) {
        if (!cap.matches(window))
            continue;
        ceiling = matched ? std::min(ceiling, cap.percent) : cap.percent;
        matched = true;
    }
    return ceiling;
}

// Adds a sample for every window of `previous` that has reset by `now`, as `current` shows;
// tells whether any was added.
bool sampleResets(std::vector<AllowanceResetSample>& samples, const AccountContext& context,
                  const WorkAllowance& previous, const WorkAllowance& current, Date now) {
    bool added = false;
    for (const WorkAllowanceWindow& window : previous.windows) {
        // A window still running at `now` cannot have expired, whatever the new allowance says.
        if (window.resetsAt > now)
            continue;
        // The new allowance must show the same window name with a later reset. A window that
        // vanished or kept its reset time proves nothing and gives no sample.
        const bool reset = std::ranges::any_of(current.windows, [&](const WorkAllowanceWindow& later) {
            return later.name == window.name && later.resetsAt > window.resetsAt;
        });
        if (!reset)
            continue;
        // The id is built from account, pool key and reset time, so seeing the same reset again
        // finds the existing sample and adds none.
        std::string id = context.id.text() + ":" + context.poolKey(window.name) + ":" +
                         text::shortestDecimal(window.resetsAt.unixSeconds());
        if (std::ranges::find(samples, id, &AllowanceResetSample::id) != samples.end())
            continue;
        // Usage seen long before the reset may have grown since, so the remainder is left empty
        // then. With a ceiling of 60 and 45 percent used, an observation 30 seconds before the
        // reset gives 15; one 90 seconds before, or one after the reset, gives no value.
        const double lead = window.resetsAt.secondsSince(previous.observedAt);
        std::optional<double> remaining;
        if (lead >= 0 && lead <= reliableResetLeadSeconds)
            remaining = std::max(ceilingPercent(context.budget, window) - window.usedPercent, 0.0);
        samples.push_back(AllowanceResetSample{.id = std::move(id),
                                               .accountID = context.id,
                                               .pool = window.label(),
                                               .reset = window.resetsAt,
                                               .observedAt = previous.observedAt,
                                               .remainingBelowCeiling = remaining});
        added = true;
        // New samples join at the end, so the surplus is cut from the front: at 501 samples the
        // first one goes.
        if (samples.size() > AccountRegistration::maximumResetSamples)
            samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(
                                                               AccountRegistration::maximumResetSamples));
    }
    return added;
}

} // namespace

void replaceObservation(RoutingSnapshot& state, const Uuid& accountID,
                        const std::optional<WorkAllowance>& allowance, const AgentCapability& capability,
                        Date now) {
    // Old entries are removed before the new one is added, which leaves one observation per
    // account here and lets lookups take the first they find.
    std::erase_if(state.observations,
                  [&](const AccountObservation& observation) { return observation.accountID == accountID; });
    state.observations.push_back(AccountObservation{
        .accountID = accountID, .allowance = allowance, .capability = capability, .observedAt = now});
}

AccountRegistration AccountRegistration::make(const RoutingSnapshot& current, AccountContext context,
                                              const std::optional<WorkAllowance>& allowance,
                                              const AgentCapability& capability, Date now) {
    RoutingSnapshot state = current;

    // Collected before the stored settings are taken over, so siblings are matched against the
    // context as it was discovered.
    std::vector<AccountBudget> siblingBudgets;
    for (const AccountContext& stored : current.accounts) {
        if (stored.sharesVerifiedAccount(context))
            siblingBudgets.push_back(stored.budget);
    }
    const std::string binding = context.binding();
    const auto same = std::ranges::find_if(
        current.accounts, [&](const AccountContext& stored) { return stored.binding() == binding; });
    if (same != current.accounts.end())
        takeUserSettings(context, *same);
    // Runs after the user's settings are applied; the other way round, the carried-over budget
    // would undo the strictest one.
    if (!siblingBudgets.empty()) {
        // The strictest budget lists its caps by id; a budget that already sets that policy keeps
        // the user's order, so rediscovery alone never rewrites it.
        AccountBudget strictest = AccountBudget::strictest(siblingBudgets);
        if (!samePolicy(strictest, context.budget))
            context.budget = std::move(strictest);
    }
    context.identityVerifiedAt = now;

    // The id may have just come from the stored context, in which case this finds that entry and
    // overwrites it in place, keeping its position in the list.
    const auto stored = std::ranges::find(state.accounts, context.id, &AccountContext::id);
    if (stored != state.accounts.end())
        *stored = context;
    else
        state.accounts.push_back(context);

    // Read from `current`, and before the observation is replaced below, because the reset check
    // needs the earlier allowance. A first observation, or a missing allowance on either side,
    // gives no samples.
    const AccountObservation* previous = firstObservation(current, context.id);
    if (previous && previous->allowance && allowance) {
        std::vector<AllowanceResetSample> samples =
            state.resetSamples.value_or(std::vector<AllowanceResetSample>{});
        // Assigned only when a sample was added, so an unset list stays unset and does not look
        // like a change.
        if (sampleResets(samples, context, *previous->allowance, *allowance, now))
            state.resetSamples = std::move(samples);
    }

    replaceObservation(state, context.id, allowance, capability, now);

    // Must be worked out before the state is moved into the result. A rediscovery that only renews
    // the verification time and the observation leaves this false.
    const bool needsStore = state.resetSamples != current.resetSamples ||
                            !sameIgnoringVerification(state.accounts, current.accounts);
    return AccountRegistration{.state = std::move(state), .accountID = context.id, .needsStore = needsStore};
}

} // namespace corvane
