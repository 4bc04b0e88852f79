#pragma once

#include "app/presentation/AccountUsageState.hpp"
#include "app/presentation/PlatformReach.hpp"
#include "app/presentation/SymbolName.hpp"
#include "app/presentation/settings/SettingsLook.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/AccountSummary.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What the card of one verified account on the Accounts page shows, apart from its budget editor.
struct AccountCardPresentation {
    struct UsageLabel {
        std::string_view text;
        SymbolName symbol; // "checkmark.circle" or "clock"
        SettingsTone tone = SettingsTone::secondary;

        friend bool operator==(const UsageLabel&, const UsageLabel&) = default;
    };

    // One usage window: its label, "… % used" in the locale, the bar's value (0 to 100) and the
    // bar's accessibility label.
    struct WindowRow {
        std::string label;
        std::string used;
        double barValue = 0;
        std::string accessibilityLabel;
        Date resetsAt;

        friend bool operator==(const WindowRow&, const WindowRow&) = default;
    };

    // The first account of the routing snapshot that belongs to the summary.
    static std::optional<AccountContext> accountContext(const AccountSummary& summary,
                                                        const RoutingSnapshot& routing);
    // The newest allowance among the summary's connections that was observed for the context's
    // native account (for no context: allowances without an account id); the earlier connection
    // wins a tie.
    static std::optional<WorkAllowance> latestAllowance(const AccountSummary& summary,
                                                        const std::optional<AccountContext>& context);
    static UsageLabel usageLabel(AccountUsageState state);
    // `locale` empty means the user's.
    static WindowRow windowRow(const WorkAllowanceWindow& window, const std::string& locale = std::string());
    // "Saved policy: " and the stored caps: "50% weekly", "80% included allowance", joined by ", ";
    // "Saved policy: none yet" without caps.
    static std::string savedPolicyLine(const AccountBudget& budget,
                                       const std::string& locale = std::string());
    // "Included only" once paid overage is ruled out, else "Confirm included billing".
    static std::string_view billingNote(const AccountBudget& budget);
    static std::string_view connectionStatus(const ExecutionConnection& connection);
    // Whether the card lists the connection: its desktop connections, except a Codex desktop
    // connection that waits for its setup where no Codex desktop app exists to set up.
    static bool listsConnection(const AccountSummary& summary, const ExecutionConnection& connection,
                                PlatformReach reach = PlatformReach::thisSystem());
    // The messages that wait for the account's billing to be confirmed included-only: unsent,
    // waiting for that reason, for one of the account's contexts or for none named yet.
    static std::vector<Uuid> heldForBilling(const AccountSummary& summary,
                                            const std::optional<WorkerSnapshot>& snapshot);
    // What the confirmation let go of the `held` messages: "Sent the message that waited for this
    // confirmation: " and its chat's title, or "Sent the N messages that waited …: " and theirs,
    // for those handed over since; none while none of them is.
    static std::optional<std::string> sentSinceConfirmation(std::span<const Uuid> held,
                                                            const std::optional<WorkerSnapshot>& snapshot);
};

// What the Accounts page lists from the worker's routing snapshot.
struct AccountsPagePresentation {
    std::optional<std::string> issue{};  // shown in orange with "Review account setup"
    bool noAccounts = false;             // "No verified accounts yet"
    std::vector<AccountSummary> cards{}; // the verified Codex accounts, in summary order
    bool unverifiedConnections = false;  // some summary of any product is not verified

    static AccountsPagePresentation make(const std::optional<WorkerSnapshot>& snapshot,
                                         const text::NameCollation& collation = text::NameCollation::user());

    friend bool operator==(const AccountsPagePresentation&, const AccountsPagePresentation&) = default;
};

} // namespace corvane
