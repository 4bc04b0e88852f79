/*
 * Decides whether an account may take work now, and merges several budgets into one. Admission is
 * a chain of tests in which later ones lean on earlier ones: the evidence is read only once it is
 * known to be present, and windows are held against caps only once both have proved usable. A
 * merged budget that ends up without caps is refused by the same chain, so missing limits never
 * read as no limits.
 */
#include "domain/routing/AccountBudget.hpp"

#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/EvidenceFreshness.hpp"
#include "domain/routing/AccountContext.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace corvane {
namespace {

constexpr std::string_view unusableCaps = "Configure this account's allowance ceilings";
constexpr std::string_view foreignEvidence = "Fresh allowance for this exact account is unavailable";
constexpr std::string_view staleEvidence = "Allowance is stale, unknown, or not included for this model";
constexpr std::string_view unreportedCap = "A configured allowance pool or window was not reported";
constexpr std::string_view exhaustedPrefix = "Allowance exhausted: ";
constexpr std::string_view ceilingPrefix = "Account ceiling reached: ";

// At least one cap, every percent usable, and no two caps with one id.
bool areUsable(const std::vector<AllowanceCap>& caps) {
    // An empty set has to fail here, since the later test that all caps are reported would hold
    // for no caps at all.
    if (caps.empty())
        return false;
    if (!std::ranges::all_of(
            caps, [](const AllowanceCap& cap) { return AllowanceCap::isValidPercent(cap.percent); })) {
        return false;
    }
    // The set drops repeated ids, so ids a, b, a leave two entries for three caps and the sizes
    // differ.
    std::set<std::string> ids;
    for (const AllowanceCap& cap : caps)
        ids.insert(cap.id());
    return ids.size() == caps.size();
}

bool isFreshIncluded(const WorkAllowance& allowance, Date now) {
    // The emptiness test is needed because all_of holds for an empty list; evidence without
    // windows is thus reported as stale, not as an unreported cap.
    return allowance.subscription && allowance.includedModelEligible != false &&
           isFreshEvidence(allowance.observedAt, now) && !allowance.windows.empty() &&
           std::ranges::all_of(allowance.windows,
                               [&](const WorkAllowanceWindow& window) { return window.isPlausible(now); });
}

// The lowest percent of the caps that match the window, or none when no cap does.
std::optional<double> lowestMatchingCeiling(const std::vector<AllowanceCap>& caps,
                                            const WorkAllowanceWindow& window) {
    std::optional<double> lowest;
    for (const AllowanceCap& cap : caps) {
        if (cap.matches(window) && (!lowest || cap.percent < *lowest))
            lowest = cap.percent;
    }
    return lowest;
}

} // namespace

std::optional<std::string> AccountBudget::waitingReason(const std::optional<WorkAllowance>& allowance,
                                                        const AccountContext& account, Date now) const {
    if (!includedOnlyConfirmed)
        return std::string(unconfirmedBilling);
    if (!areUsable(caps))
        return std::string(unusableCaps);
    if (!allowance || allowance->accountID != account.nativeAccountID)
        return std::string(foreignEvidence);
    if (!isFreshIncluded(*allowance, now))
        return std::string(staleEvidence);

    // The loop below walks windows, not caps, so without this test a cap whose window is missing
    // from the evidence would be passed over silently.
    const auto reported = [&](const AllowanceCap& cap) {
        return std::ranges::any_of(allowance->windows,
                                   [&](const WorkAllowanceWindow& window) { return cap.matches(window); });
    };
    if (!std::ranges::all_of(caps, reported))
        return std::string(unreportedCap);

    // The first offending window in reported order gives the reason. Exhaustion is tested before
    // the ceiling, so a window at 100 with a cap of 80 reads as exhausted.
    for (const WorkAllowanceWindow& window : allowance->windows) {
        if (window.usedPercent >= 100)
            return std::string(exhaustedPrefix) + window.label();
        const std::optional<double> ceiling = lowestMatchingCeiling(caps, window);
        if (ceiling && window.usedPercent >= *ceiling)
            return std::string(ceilingPrefix) + window.label();
    }
    return std::nullopt;
}

AccountBudget AccountBudget::strictest(std::span<const AccountBudget> budgets) {
    AccountBudget result;
    // For no budgets all_of would be true and confirm the billing; returning early leaves it
    // unconfirmed.
    if (budgets.empty())
        return result;
    result.includedOnlyConfirmed = std::ranges::all_of(
        budgets, [](const AccountBudget& budget) { return budget.includedOnlyConfirmed; });
    if (std::ranges::any_of(budgets, [](const AccountBudget& budget) { return budget.caps.empty(); }))
        return result;

    // Keyed by id, so the kept caps come out sorted by id.
    std::map<std::string, AllowanceCap> kept;
    for (const AccountBudget& budget : budgets) {
        for (const AllowanceCap& cap : budget.caps) {
            // An existing entry is left alone by try_emplace, and the strict comparison keeps the
            // earlier cap on a tie: percents 80, 60, 60 under one id keep the second.
            const auto [found, inserted] = kept.try_emplace(cap.id(), cap);
            if (!inserted && cap.percent < found->second.percent)
                found->second = cap;
        }
    }
    for (auto& [id, cap] : kept)
        result.caps.push_back(std::move(cap));
    return result;
}

} // namespace corvane
