/*
 * Builds the rows from the worker's snapshot and the looked-up facts. make first drops facts that
 * belong to another configuration, then picks the account once and hands it to both the account
 * row and the billing row, so the two speak of the same account. The helpers take pointers into
 * make's arguments, with null for what is not known; the rows hold their own strings and do not
 * depend on those arguments afterwards.
 */
#include "app/presentation/settings/CodexConnectionPresentation.hpp"

#include "domain/agent/AgentProduct.hpp"
#include "domain/core/PlatformWording.hpp"

namespace corvane {
namespace {

using Row = CodexConnectionPresentation::Row;

// Must equal the worker's connection text exactly; with any other wording daemonRow goes on to its
// later tests.
constexpr std::string_view connectedText = "Connected to Codex service";

Row executableRow(const CodexSetupFacts* facts) {
    Row row{.title = "Codex CLI", .value = "Looking\u2026"};
    if (!facts)
        return row;
    if (facts->executable) {
        row.value = *facts->executable;
        return row;
    }
    row.value = "None usable";
    row.note = facts->problem;
    row.needsAttention = true;
    return row;
}

Row daemonNotAnswering(Row row) {
    row.value = "Not answering";
    row.note = std::string(codexDaemonNotRunning);
    row.needsAttention = true;
    return row;
}

Row daemonRow(const WorkerSnapshot* snapshot, const CodexSetupFacts* facts) {
    Row row{.title = "App-server daemon", .value = std::string(CodexConnectionPresentation::notKnown)};
    if (!snapshot)
        return row;
    // The order decides who is believed: the worker's report, then the facts, then the raw
    // connection text. A snapshot that says connected gives "Answering" even when daemonAnswers is
    // false.
    if (snapshot->connection == connectedText) {
        row.value = "Answering";
    } else if (snapshot->connection.starts_with("Compatibility mode") ||
               snapshot->issue == codexDaemonNotRunning) {
        row = daemonNotAnswering(std::move(row));
    } else if (facts) {
        // The worker's scan did not ask the daemon: the look at its socket tells.
        if (facts->daemonAnswers)
            row.value = "Answering";
        else
            row = daemonNotAnswering(std::move(row));
    } else {
        row.value = snapshot->connection;
    }
    return row;
}

bool verifiedLater(const AccountContext& account, const AccountContext& than) {
    // A verified account beats one without a time, and equal times are not later, so accountOf
    // keeps the first of a tie.
    return account.identityVerifiedAt &&
           (!than.identityVerifiedAt || *account.identityVerifiedAt > *than.identityVerifiedAt);
}

// The Codex account read for the configured home: of those kept for it, the one verified last.
const AccountContext* accountOf(const WorkerSnapshot& snapshot, const CodexSetupFacts* facts) {
    if (!snapshot.routing)
        return nullptr;
    const std::string& home = snapshot.configuration.codexHome;
    const AccountContext* found = nullptr;
    for (const AccountContext& account : snapshot.routing->accounts) {
        // The configured path may run through a link: if /a leads to /b, an account kept under /b
        // matches only once the facts supply canonicalHome.
        const bool ofHome = account.dataRoot == home || (facts && account.dataRoot == facts->canonicalHome);
        if (account.product == AgentProduct::codex && ofHome && (!found || verifiedLater(account, *found)))
            found = &account;
    }
    return found;
}

// The plan of the account's latest observed allowance.
std::optional<std::string> planOf(const RoutingSnapshot& routing, const AccountContext& account) {
    const AccountObservation* latest = nullptr;
    for (const AccountObservation& observation : routing.observations) {
        // Observations without a plan are skipped, so a plan seen at 10:00 still shows after a
        // planless observation at 11:00.
        if (observation.accountID == account.id && observation.allowance &&
            observation.allowance->accountPlan && (!latest || observation.observedAt > latest->observedAt))
            latest = &observation;
    }
    return latest ? latest->allowance->accountPlan : std::nullopt;
}

Row accountRow(const WorkerSnapshot* snapshot, const AccountContext* account) {
    Row row{.title = "Account", .value = std::string(CodexConnectionPresentation::notKnown)};
    if (!snapshot)
        return row;
    if (!account) {
        row.value = "None read yet";
        row.note = std::string(CodexConnectionPresentation::signInNote);
        row.needsAttention = true;
        return row;
    }
    row.value = account->nativeAccountID;
    // The dereference of routing relies on accountOf, which returns an account only when routing
    // is present.
    if (const std::optional<std::string> plan = planOf(*snapshot->routing, *account))
        row.value += " \u00b7 " + *plan;
    return row;
}

Row billingRow(const AccountContext* account) {
    Row row{.title = "Billing", .value = std::string(CodexConnectionPresentation::notKnown)};
    // No attention is asked for here: when a snapshot has no account, the account row already
    // carries the sign-in note.
    if (!account)
        return row;
    if (account->budget.includedOnlyConfirmed) {
        row.value = "Included only";
        return row;
    }
    row.value = "Not confirmed";
    row.note = std::string(CodexConnectionPresentation::confirmBillingNote);
    row.needsAttention = true;
    return row;
}

} // namespace

CodexConnectionPresentation CodexConnectionPresentation::make(const std::optional<WorkerSnapshot>& snapshot,
                                                              const std::optional<CodexSetupFacts>& facts) {
    const WorkerSnapshot* worker = snapshot ? &*snapshot : nullptr;
    const std::string selection = worker ? worker->configuration.executable : std::string();
    const std::string home = worker ? worker->configuration.codexHome : std::string();
    // Both keys must match, or the results for an earlier configuration would appear under the new
    // one. On a mismatch the executable row returns to "Looking…" and the daemon row uses the
    // snapshot alone.
    const CodexSetupFacts* current =
        facts && facts->selection == selection && facts->home == home ? &*facts : nullptr;
    const AccountContext* account = worker ? accountOf(*worker, current) : nullptr;
    return CodexConnectionPresentation{
        .executable = executableRow(current),
        .home = Row{.title = "Codex home", .value = worker ? home : std::string(notKnown)},
        .daemon = daemonRow(worker, current),
        .account = accountRow(worker, account),
        .billing = billingRow(account),
    };
}

} // namespace corvane
