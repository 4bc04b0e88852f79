/*
 * Prepares what the accounts page and its cards show, from an account's summary, its budget and
 * the worker's snapshot. `make` chooses the cards, and the other functions fill in single lines or
 * decide what a card lists. The two functions about billing work as a pair: heldForBilling notes
 * which messages wait, and sentSinceConfirmation later finds those among them that have been
 * submitted. An absent snapshot gives an empty result rather than an error.
 */
#include "app/presentation/settings/AccountCardPresentation.hpp"

#include "app/presentation/OverviewContent.hpp"
#include "domain/routing/AccountBudget.hpp"
#include "domain/text/NumberText.hpp"
#include "domain/text/formats/LocaleNumber.hpp"
#include "domain/work/ContinuationAction.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

std::optional<AccountContext> AccountCardPresentation::accountContext(const AccountSummary& summary,
                                                                      const RoutingSnapshot& routing) {
    // The first match in the order of routing.accounts wins, whatever the order of the summary's
    // contextIDs.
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
    // The qualified name is needed: inside the class, plain latestAllowance would find this member
    // and not the free function. Its pointer is copied from below, so the caller holds a value of
    // its own.
    const WorkAllowance* latest =
        corvane::latestAllowance(summary, context ? std::optional(context->nativeAccountID) : std::nullopt);
    if (!latest)
        return std::nullopt;
    return *latest;
}

AccountCardPresentation::UsageLabel AccountCardPresentation::usageLabel(AccountUsageState state) {
    // Without a default label, a compiler that warns about unhandled enumerators can point here
    // when a state is added. Every state but `current` shares the orange clock.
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
    // NaN is caught first because std::clamp would hand it back unchanged. Only the bar is
    // limited: a use of 130 fills it to 100, while the text is still made from 130.
    const double bar = std::isnan(used) ? 0 : std::clamp(used, 0.0, 100.0);
    std::string label = window.label();
    // Built before `label` is moved into the row; afterwards the string could no longer be relied
    // on.
    std::string accessibility = label + " used allowance";
    return {std::move(label), text::localeNumber(used, {1, 1, true}, locale) + "% used", bar,
            std::move(accessibility), window.resetsAt};
}

std::string AccountCardPresentation::savedPolicyLine(const AccountBudget& budget, const std::string& locale) {
    // A line that ends in nothing reads as a value left out.
    if (budget.caps.empty())
        return "Saved policy: none yet";
    std::string line = "Saved policy: ";
    // The flag puts a comma before each cap except the first, so two caps have one comma between
    // them and none at the end.
    bool first = true;
    for (const AllowanceCap& cap : budget.caps) {
        if (!first)
            line += ", ";
        first = false;
        line += text::localeNumber(cap.percent, {}, locale) + "%";
        // Every duration other than weeklyMinutes reads "included allowance", whatever its length.
        line += cap.durationMinutes == AllowanceCap::weeklyMinutes ? " weekly" : " included allowance";
    }
    return line;
}

std::string_view AccountCardPresentation::billingNote(const AccountBudget& budget) {
    return budget.includedOnlyConfirmed ? "Included only" : "Confirm included billing";
}

std::string_view AccountCardPresentation::connectionStatus(const ExecutionConnection& connection) {
    // The observation is tested first, as it may be absent; one that exists but is not qualified
    // still reads as setup required.
    if (connection.observation && connection.observation->capability.qualified)
        return "Connection check recorded";
    return "Setup required · independent connection checks";
}

bool AccountCardPresentation::listsConnection(const AccountSummary& summary,
                                              const ExecutionConnection& connection, PlatformReach reach) {
    if (connection.surface != AgentExecutionSurface::desktop)
        return false;
    const bool recorded = connection.observation && connection.observation->capability.qualified;
    // A Codex connection without a qualified observation is listed only where the desktop app can
    // be reached. A recorded check, or any other product, is enough by itself.
    return recorded || summary.product != AgentProduct::codex || reach.codexDesktopApp;
}

std::vector<Uuid> AccountCardPresentation::heldForBilling(const AccountSummary& summary,
                                                          const std::optional<WorkerSnapshot>& snapshot) {
    std::vector<Uuid> held;
    if (!snapshot)
        return held;
    for (const ContinuationAction& action : snapshot->actions) {
        // An action without an account context counts for whichever account is asked about, so the
        // same id can be held for several accounts.
        const bool ofTheAccount =
            !action.accountContextID ||
            std::ranges::find(summary.contextIDs, *action.accountContextID) != summary.contextIDs.end();
        if (action.state == ContinuationState::waiting &&
            action.reason == AccountBudget::unconfirmedBilling && ofTheAccount)
            held.push_back(action.id);
    }
    return held;
}

std::optional<std::string>
AccountCardPresentation::sentSinceConfirmation(std::span<const Uuid> held,
                                               const std::optional<WorkerSnapshot>& snapshot) {
    if (!snapshot)
        return std::nullopt;
    std::vector<std::string> titles;
    for (const ContinuationAction& action : snapshot->actions) {
        // `held` comes from an earlier moment and the snapshot from now: an id in both that has a
        // submittedAt was sent in between. A held message that is gone from the snapshot is not
        // mentioned.
        if (action.submittedAt && std::ranges::find(held, action.id) != held.end())
            titles.push_back(OverviewContent::chatTitle(action));
    }
    if (titles.empty())
        return std::nullopt;
    std::string line = titles.size() == 1
                           ? std::string("Sent the message that waited for this confirmation: ")
                           : "Sent the " + text::decimalCount(titles.size()) +
                                 " messages that waited for this confirmation: ";
    // Titles follow the order of the snapshot's actions, not that of `held`.
    for (std::size_t index = 0; index < titles.size(); ++index)
        line += (index == 0 ? "" : ", ") + titles[index];
    return line;
}

AccountsPagePresentation AccountsPagePresentation::make(const std::optional<WorkerSnapshot>& snapshot,
                                                        const text::NameCollation& collation) {
    // A missing snapshot or missing routing becomes an empty RoutingSnapshot, so the rest needs no
    // special case and the page reports no accounts.
    const RoutingSnapshot routing = snapshot && snapshot->routing ? *snapshot->routing : RoutingSnapshot{};
    AccountsPagePresentation page;
    page.issue = routing.issue;
    // Taken from the accounts, not from the cards: a page can have accounts and still show no
    // card.
    page.noAccounts = routing.accounts.empty();
    for (AccountSummary& summary : routing.summaries(collation)) {
        // One unverified summary is enough to set the flag, and it gets no card. A verified
        // summary becomes a card only for Codex; other products leave no trace on the page.
        if (!summary.verified)
            page.unverifiedConnections = true;
        else if (summary.product == AgentProduct::codex)
            page.cards.push_back(std::move(summary));
    }
    return page;
}

} // namespace corvane
