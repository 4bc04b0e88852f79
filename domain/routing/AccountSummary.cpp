/*
 * Folds account contexts into one summary per group and sorts the result for display. A key is
 * computed for each context, contexts with equal keys are collected, and each group is reduced to
 * a name, a budget, its disagreements and its connections. The observations play no part in the
 * grouping and only pass through to the connections. The group key doubles as the summary's id,
 * and the connection ids are built on top of it.
 */
#include "domain/routing/AccountSummary.hpp"

#include "domain/routing/VerifiedAccountIdentity.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <unordered_map>

namespace corvane {
namespace {

constexpr std::string_view unverifiedPrefix = "unverified:";
constexpr std::string_view workAccountSuffix = " \u00B7 Work account";
constexpr std::string_view personalSuffix = " \u00B7 Personal";

// The distinct non-empty trimmed names, in the contexts' order.
std::vector<std::string> distinctNames(std::span<const AccountContext> contexts) {
    std::vector<std::string> names;
    for (const AccountContext& context : contexts) {
        std::string name = text::trimmed(context.name);
        // Names are compared after trimming and by canonical equality, so two contexts that differ
        // only in surrounding spaces count as one name, and the first one met is kept.
        const bool known = std::ranges::any_of(
            names, [&](const std::string& kept) { return text::canonicallyEqual(kept, name); });
        if (!name.empty() && !known)
            names.push_back(std::move(name));
    }
    return names;
}

std::string fallbackName(const AccountContext& primary) {
    std::string name(label(primary.product));
    name += primary.scope == AccountScope::organization ? workAccountSuffix : personalSuffix;
    return name;
}

// The summary of one group of contexts, sorted by UUID (the order of their upper-case text).
AccountSummary summary(std::string key, std::vector<AccountContext> contexts,
                       std::span<const AccountObservation> observations) {
    std::ranges::stable_sort(contexts, {}, &AccountContext::id);
    // A group is created together with its first context, so there is always one to take. The sort
    // above makes this choice independent of the order the caller listed the contexts in.
    const AccountContext& primary = contexts.front();
    std::vector<std::string> names = distinctNames(contexts);

    // Moving the only name out leaves the length of `names` at 1, so the later `namesDisagree`
    // test still holds. Two names, such as "Ann" and "Bob", give the fallback name and set that
    // flag.
    AccountSummary result{
        .id = key,
        .name = names.size() == 1 ? std::move(names.front()) : fallbackName(primary),
        .product = primary.product,
        .verified = VerifiedAccountIdentity::of(primary).has_value(),
        .budget = primary.budget,
        .policyConflict = std::ranges::any_of(
            contexts, [&](const AccountContext& context) { return context.budget != primary.budget; }),
        .namesDisagree = names.size() > 1,
    };
    for (const AccountContext& context : contexts)
        result.contextIDs.push_back(context.id);
    result.connections = ExecutionConnection::of(key, contexts, observations);
    return result;
}

// The key that groups a context: its verified identity's key, else "unverified:" and its id, so
// unverified contexts are never merged.
std::string groupKey(const AccountContext& context) {
    if (const auto identity = VerifiedAccountIdentity::of(context))
        return identity->key();
    return std::string(unverifiedPrefix) + context.id.text();
}

} // namespace

std::vector<AccountSummary> AccountSummary::make(std::span<const AccountContext> accounts,
                                                 std::span<const AccountObservation> observations,
                                                 const text::NameCollation& collation) {
    std::vector<std::string> keys; // in order of first appearance
    std::unordered_map<std::string, std::vector<AccountContext>> groups;
    for (const AccountContext& account : accounts) {
        std::string key = groupKey(account);
        // The map takes a copy of the key, which leaves the original free to be moved into `keys`
        // below.
        auto [group, inserted] = groups.try_emplace(key);
        if (inserted)
            keys.push_back(std::move(key));
        group->second.push_back(account);
    }

    std::vector<AccountSummary> summaries;
    summaries.reserve(keys.size());
    for (const std::string& key : keys)
        summaries.push_back(summary(key, std::move(groups.at(key)), observations));

    // Ids differ between groups, so equal names still get a fixed order.
    std::ranges::stable_sort(summaries, [&](const AccountSummary& a, const AccountSummary& b) {
        const std::weak_ordering order = collation.compare(a.name, b.name);
        return order != 0 ? order < 0 : a.id < b.id;
    });
    return summaries;
}

} // namespace corvane
