/*
 * Builds the account context that work runs under from a request's observed identity and
 * allowance, and turns older queue settings into its budget. A request goes through
 * canonicalRequest first, because defaultAccountContext takes its paths as already canonical and
 * compares data roots as they stand. The account is then classified, given its billing scope and
 * paths, and last given a budget, which depends on the finished context and the stored accounts.
 * inventoriedCursorContext starts from a ready context and settles only the budget. Nothing here
 * keeps state or changes the stored accounts; missing identity ends in an exception.
 */
#include "engine/routing/DefaultAccountContext.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view cursorTeamPrefix = "team:";
// Entries must be lower case, because the plan is lowercased before the lookup.
constexpr std::array<std::string_view, 3> personalPlans{"plus", "pro", "go"};

// Who the account is, before it gets its paths, owner and budget.
struct NativeClassification {
    std::string name;
    AgentProduct product{};
    AccountScope scope{};
    // Empty for a personal account; the billing scope then uses the word "personal" in its place.
    std::optional<std::string> organizationID;
    std::vector<AgentExecutionSurface> surfaces;
};

// An empty string counts as missing, so a blank id is refused just like an absent one.
bool hasText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

NativeClassification codexClassification(const DefaultContextRequest& request) {
    // "Pro" and "pro" both match the personal list; an absent plan becomes an empty string, which
    // is not in it and so takes the organization path.
    const std::string plan = text::lowercased(request.fresh.accountPlan.value_or(""));
    const AgentProduct product = request.product.value_or(AgentProduct::codex);
    if (std::ranges::find(personalPlans, plan) != personalPlans.end())
        return {"Codex · personal",
                product,
                AccountScope::personal,
                std::nullopt,
                {AgentExecutionSurface::desktop}};
    // Any other plan, and no plan at all, bills an organisation, which must be known.
    if (!hasText(request.fresh.accountOrganizationID))
        throw Refusal::unavailable("Enterprise workspace identity needs verification");
    return {"Codex · organization",
            product,
            AccountScope::organization,
            request.fresh.accountOrganizationID,
            {AgentExecutionSurface::desktop}};
}

// The team id of a "team:<id>" account id: its second non-empty ":"-separated part.
std::optional<std::string> cursorTeam(std::string_view accountID) {
    if (!accountID.starts_with(cursorTeamPrefix))
        return std::nullopt;
    // Empty parts are skipped: "team:42:x" and "team::42" both give "42", while "team:" leaves
    // only "team" and gives nothing.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= accountID.size()) {
        const std::size_t end = std::min(accountID.find(':', start), accountID.size());
        if (end > start)
            parts.push_back(accountID.substr(start, end - start));
        // When no ":" is left, end is the text's length, so this step moves start past it and ends
        // the loop.
        start = end + 1;
    }
    if (parts.size() < 2)
        return std::nullopt;
    return std::string(parts[1]);
}

// Needs both request.identity and a fresh account id, which defaultAccountContext has checked
// before calling.
NativeClassification cursorClassification(const DefaultContextRequest& request) {
    const std::string& accountID = *request.fresh.accountID;
    // The team counts only when the identity and the allowance name the same account; a mismatch
    // is refused just like an id without a team.
    std::optional<std::string> team =
        request.identity->accountID == accountID ? cursorTeam(accountID) : std::nullopt;
    if (!team)
        throw Refusal::unavailable("Cursor organization identity is unavailable");
    return {"Cursor · Brinlow",
            AgentProduct::cursor,
            AccountScope::organization,
            std::move(team),
            {AgentExecutionSurface::cli, AgentExecutionSurface::desktop}};
}

// The older queue policy that the account's budget comes from.
WorkQueueConfiguration legacyPolicy(const DefaultContextRequest& request, bool cursor) {
    if (!cursor)
        return request.legacy;
    // Without a Cursor policy a default configuration stands in, so the top-level limits of the
    // older settings never reach a Cursor budget.
    return request.legacy.cursor ? request.legacy.cursor->configuration() : WorkQueueConfiguration{};
}

// Whether the older policy's billing confirmation may apply to the context: it cannot belong to
// another account when no stored context of the vendor uses the data root, or when one of those is
// this native account and already has a confirmed budget.
bool confirmationCarriesOver(const AccountContext& context, std::span<const AccountContext> stored) {
    bool dataRootInUse = false;
    for (const AccountContext& account : stored) {
        // Products are compared through vendorWord, so two different products with the same word
        // still share a data root.
        if (vendorWord(account.product) != vendorWord(context.product) ||
            account.dataRoot != context.dataRoot)
            continue;
        dataRootInUse = true;
        // A match without a confirmed budget does not end the search; if no other entry qualifies,
        // the result is false because the root is in use.
        if (account.nativeAccountID == context.nativeAccountID && account.budget.includedOnlyConfirmed)
            return true;
    }
    return !dataRootInUse;
}

// Confirmation needs both the policy's flag and `confirmed`, but the cap is carried over either
// way. A weekly policy with a maximum of 80 gives one 80 percent cap over weeklyMinutes; any other
// window leaves the duration empty.
AccountBudget legacyBudget(const WorkQueueConfiguration& policy, bool confirmed) {
    AccountBudget budget{.includedOnlyConfirmed = policy.subscriptionOnlyVerified && confirmed};
    if (policy.maximumUsedPercent) {
        const bool weekly = policy.capWindow == WorkAllowanceCapWindow::weekly;
        budget.caps = {AllowanceCap{.durationMinutes =
                                        weekly ? std::optional(AllowanceCap::weeklyMinutes) : std::nullopt,
                                    .percent = *policy.maximumUsedPercent}};
    }
    return budget;
}

} // namespace

// Canonicalizes only the paths that defaultAccountContext will read: the identity's when there is
// one, otherwise codexHome. A found executable is left alone because it carries its own canonical
// form.
DefaultContextRequest canonicalRequest(DefaultContextRequest request) {
    if (request.identity) {
        request.identity->dataRoot = platform::canonicalPath(request.identity->dataRoot);
        request.identity->executable = platform::canonicalPath(request.identity->executable);
    } else {
        request.configuration.codexHome = platform::canonicalPath(request.configuration.codexHome);
    }
    return request;
}

AccountContext defaultAccountContext(const DefaultContextRequest& request,
                                     std::span<const AccountContext> stored, IdSource& ids) {
    if (!hasText(request.fresh.accountID))
        throw Refusal::unavailable("Native account identity is unavailable; automatic work is held");
    const bool cursor = request.identity && request.identity->provider == AgentProvider::cursor;
    NativeClassification native = cursor ? cursorClassification(request) : codexClassification(request);

    const std::string& accountID = *request.fresh.accountID;
    // Must be built before organizationID is moved into the context below. Account "a1" gives
    // "a1:personal", or "a1:org9" under organization "org9".
    std::string billingScope = accountID + ":" + native.organizationID.value_or("personal");
    std::string dataRoot;
    std::string executable;
    // An identity's paths win over a separately found executable.
    if (request.identity) {
        dataRoot = request.identity->dataRoot;
        executable = request.identity->executable;
    } else if (request.executable) {
        dataRoot = request.configuration.codexHome;
        executable = request.executable->path;
    } else {
        throw CodexConnectionIssue(CodexConnectionIssue::executableMissing);
    }
    // The found executable's canonical form was taken with it; every other path is canonical.
    const auto canonical = [&request](std::string_view path) {
        if (!request.identity && request.executable && path == request.executable->path)
            return request.executable->canonical;
        return std::string(path);
    };

    AccountContext context =
        AccountContext::make(ids.next(), std::move(native.name), native.product, native.scope,
                             std::move(native.organizationID), accountID, std::move(billingScope), dataRoot,
                             executable, request.owner, std::move(native.surfaces), canonical);
    // Records the executable's path as it was found, not the canonical form that the mapping above
    // returns for it.
    if (!request.identity)
        context.launchPath = executable;
    context.scopeVerified = true;
    // Runs after make because the confirmation check reads the context's product, data root and
    // native account.
    context.budget = legacyBudget(legacyPolicy(request, cursor), confirmationCarriesOver(context, stored));
    return context;
}

AccountContext inventoriedCursorContext(AccountContext context, const WorkQueueConfiguration& legacy,
                                        std::span<const AccountContext> stored) {
    if (context.product != AgentProduct::cursor || context.scopeVerified != true)
        throw Refusal::invalid("Expected verified native Cursor identity");
    const std::optional<CursorQueuePolicy>& policy = legacy.cursor;
    // The policy speaks for one account only; any other context keeps the budget it came with.
    if (!policy || policy->accountID != context.nativeAccountID)
        return context;
    // The budget is replaced whole or not at all, unlike in legacyBudget, where the cap survives a
    // confirmation that does not carry over.
    if (confirmationCarriesOver(context, stored))
        context.budget = AccountBudget{.includedOnlyConfirmed = policy->subscriptionOnlyVerified,
                                       .caps = {AllowanceCap{.percent = policy->maximumUsedPercent}}};
    return context;
}

} // namespace corvane
