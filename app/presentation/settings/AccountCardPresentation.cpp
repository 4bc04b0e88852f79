#include "app/presentation/settings/AccountCardPresentation.hpp"

#include "domain/text/formats/LocaleNumber.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

std::optional<AccountContext> AccountCardPresentation::accountContext(const AccountSummary& summary,
                                                                      const RoutingSnapshot& routing) {
    const auto found = std::ranges::find_if(routing.accounts, [&](const AccountContext& account) {
        return std::ranges::find(summary.contextIDs, account.id) != summary.contextIDs.end();
    });
    if (found == routing.accounts.end())
        return std::nullopt;
    return *found;
}

std::optional<WorkAllowance>
AccountCardPresentation::latestAllowance(const AccountSummary& summary,
                                         const std::optional<AccountContext>& context) {
    const WorkAllowance* latest =
        corvane::latestAllowance(summary, context ? std::optional(context->nativeAccountID) : std::nullopt);
    if (!latest)
        return std::nullopt;
    return *latest;
}

AccountCardPresentation::UsageLabel AccountCardPresentation::usageLabel(AccountUsageState state) {
    switch (state) {
    case AccountUsageState::current:
        return {displayText(state), "checkmark.circle", SettingsTone::secondary};
    case AccountUsageState::waitingForFreshUsage:
    case AccountUsageState::limitReached:
    case AccountUsageState::setupRequired:
        break;
    }
    return {displayText(state), "clock", SettingsTone::orange};
}

AccountCardPresentation::WindowRow AccountCardPresentation::windowRow(const WorkAllowanceWindow& window,
                                                                      const std::string& locale) {
    const double used = window.usedPercent;
    const double bar = std::isnan(used) ? 0 : std::clamp(used, 0.0, 100.0);
    std::string label = window.label();
    std::string accessibility = label + " used allowance";
    return {std::move(label), text::localeNumber(used, {1, 1, true}, locale) + "% used", bar,
            std::move(accessibility), window.resetsAt};
}

std::string AccountCardPresentation::savedPolicyLine(const AccountBudget& budget, const std::string& locale) {
    // A line that ends in nothing reads as a value left out.
    if (budget.caps.empty())
        return "Saved policy: none yet";
    std::string line = "Saved policy: ";
    bool first = true;
    for (const AllowanceCap& cap : budget.caps) {
        if (!first)
            line += ", ";
        first = false;
        line += text::localeNumber(cap.percent, {}, locale) + "%";
        line += cap.durationMinutes == AllowanceCap::weeklyMinutes ? " weekly" : " included allowance";
    }
    return line;
}

std::string_view AccountCardPresentation::billingNote(const AccountBudget& budget) {
    return budget.includedOnlyConfirmed ? "Included only" : "Confirm included billing";
}

std::string_view AccountCardPresentation::connectionStatus(const ExecutionConnection& connection) {
    if (connection.observation && connection.observation->capability.qualified)
        return "Connection check recorded";
    return "Setup required · independent connection checks";
}

bool AccountCardPresentation::listsConnection(const AccountSummary& summary,
                                              const ExecutionConnection& connection, PlatformReach reach) {
    if (connection.surface != AgentExecutionSurface::desktop)
        return false;
    const bool recorded = connection.observation && connection.observation->capability.qualified;
    return recorded || summary.product != AgentProduct::codex || reach.codexDesktopApp;
}

AccountsPagePresentation AccountsPagePresentation::make(const std::optional<WorkerSnapshot>& snapshot,
                                                        const text::NameCollation& collation) {
    const RoutingSnapshot routing = snapshot && snapshot->routing ? *snapshot->routing : RoutingSnapshot{};
    AccountsPagePresentation page;
    page.issue = routing.issue;
    page.noAccounts = routing.accounts.empty();
    for (AccountSummary& summary : routing.summaries(collation)) {
        if (!summary.verified)
            page.unverifiedConnections = true;
        else if (summary.product == AgentProduct::codex)
            page.cards.push_back(std::move(summary));
    }
    return page;
}

} // namespace corvane
