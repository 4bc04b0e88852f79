// The block "Codex on this computer" from the worker's snapshot and the facts looked up for its
// configuration.
#include "app/presentation/settings/CodexConnectionPresentation.hpp"
#include "domain/core/PlatformWording.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace corvane::codexConnectionPresentationTests {
namespace {

using Row = CodexConnectionPresentation::Row;

const std::string home = "/home/me/.codex";
const std::string linkedHome = "/home/me/.codex-link"; // a link to the home
const std::string notKnown(CodexConnectionPresentation::notKnown);

// Builds the state the cases start from: Codex home set, service connected, routing present but
// without accounts. The edit runs last, so a case can override a default and need only state what
// makes it differ.
WorkerSnapshot snapshot(const std::function<void(WorkerSnapshot&)>& edit = {}) {
    WorkerSnapshot made;
    made.configuration.codexHome = home;
    made.connection = "Connected to Codex service";
    // The routing is engaged even though it is empty, because the account cases write through
    // s.routing-> without checking it first.
    made.routing = RoutingSnapshot{};
    if (edit)
        edit(made);
    return made;
}

// Facts of a look that found an executable. The selection is the override the look was made for,
// and the home is used for both the configured and the canonical path; a case about a linked home
// has to fill in the two separately.
CodexSetupFacts found(std::string selection = "", std::string at = home) {
    return CodexSetupFacts{.selection = std::move(selection),
                           .home = at,
                           .executable = "/home/me/.npm-global/bin/codex",
                           .canonicalHome = at};
}

// An account of the home, with its budget confirmed or not, verified at the second given.
AccountContext account(unsigned id, std::string native, std::string root, bool confirmed, double verified) {
    AccountContext made = samples::account(id, std::move(native));
    made.dataRoot = std::move(root);
    made.budget.includedOnlyConfirmed = confirmed;
    made.identityVerifiedAt = Date{verified};
    return made;
}

// Ties a plan to an account at a given second. The observation carries the account's own id, while
// the allowance inside it carries the native account id, so both are taken from the same account
// here.
AccountObservation observed(const AccountContext& account, std::string plan, double at) {
    WorkAllowance allowance = samples::allowance();
    allowance.accountID = account.nativeAccountID;
    allowance.accountPlan = std::move(plan);
    return AccountObservation{
        .accountID = account.id, .allowance = allowance, .capability = {}, .observedAt = Date{at}};
}

// Each case feeds one snapshot and one set of facts to make() and checks only the rows it is
// about. An empty optional means that side has not arrived yet, so the two can be missing
// independently.
TEST(CodexConnectionPresentation, EachFactSaysWhatWasFoundOrWhatToDo) {
    const struct Case {
        const char* name;
        std::optional<WorkerSnapshot> snapshot;
        std::optional<CodexSetupFacts> facts;
        // What the case shows, of the rows it is about.
        std::function<void(const CodexConnectionPresentation&)> expect;
    } cases[] = {
        {"nothing known yet", std::nullopt, std::nullopt,
         [](const CodexConnectionPresentation& shown) {
             EXPECT_EQ(shown.executable, (Row{"Codex CLI", "Looking\u2026"}));
             // The executable row is left out of this loop: before any facts it reads as a lookup
             // in progress, while the other four share one placeholder.
             for (const Row* row : {&shown.home, &shown.daemon, &shown.account, &shown.billing})
                 EXPECT_EQ(row->value, notKnown) << row->title;
         }},
        {"found for the snapshot's override and home",
         snapshot([](WorkerSnapshot& s) { s.configuration.executable = "~/bin/codex"; }),
         found("~/bin/codex"),
         [](const CodexConnectionPresentation& shown) {
             // The selection matches the configured override as written, "~" included, so the
             // facts apply. The row then shows the path that was found, not the override.
             EXPECT_EQ(shown.executable, (Row{"Codex CLI", "/home/me/.npm-global/bin/codex"}));
             EXPECT_EQ(shown.home, (Row{"Codex home", home}));
             EXPECT_EQ(shown.daemon, (Row{"App-server daemon", "Answering"}));
         }},
        {"facts of another override are not these",
         snapshot([](WorkerSnapshot& s) { s.configuration.executable = "/opt/codex"; }), found(""),
         [](const CodexConnectionPresentation& shown) {
             // The facts do hold an executable, but they were looked up for an empty selection
             // while the snapshot asks for /opt/codex. Showing their path would present an answer
             // to a different question, so the row stays at looking.
             EXPECT_EQ(shown.executable.value, "Looking\u2026");
         }},
        {"none usable says why", snapshot(),
         CodexSetupFacts{.selection = "", .home = home, .problem = "No usable Codex CLI was found."},
         [](const CodexConnectionPresentation& shown) {
             EXPECT_EQ(shown.executable,
                       (Row{"Codex CLI", "None usable", "No usable Codex CLI was found.", true}));
         }},
        {"the history standing in",
         snapshot([](WorkerSnapshot& s) { s.connection = "Compatibility mode: local session history"; }),
         found(),
         [](const CodexConnectionPresentation& shown) {
             // The facts do not say that the daemon answers, so the row takes its state from the
             // connection text and adds the step that starts the daemon.
             EXPECT_EQ(shown.daemon,
                       (Row{"App-server daemon", "Not answering", std::string(codexDaemonNotRunning), true}));
         }},
        {"no history either", snapshot([](WorkerSnapshot& s) {
             s.connection = "Discovery unavailable; existing submissions are reconciled independently";
             s.issue = std::string(codexDaemonNotRunning);
         }),
         found(),
         [](const CodexConnectionPresentation& shown) { EXPECT_EQ(shown.daemon.value, "Not answering"); }},
        {"resuming off, no daemon: the look at its socket says how to start it",
         snapshot([](WorkerSnapshot& s) {
             s.configuration.enabled = false;
             s.connection = "Codex discovery unavailable";
         }),
         found(),
         [](const CodexConnectionPresentation& shown) {
             EXPECT_EQ(shown.daemon,
                       (Row{"App-server daemon", "Not answering", std::string(codexDaemonNotRunning), true}));
         }},
        {"paused, the daemon answering its socket",
         snapshot([](WorkerSnapshot& s) { s.connection = "Background work is paused"; }),
         [] {
             // The lambda is called on the spot to change one field of the usual facts. An
             // answering socket outweighs the connection text, which speaks only of the pause.
             CodexSetupFacts facts = found();
             facts.daemonAnswers = true;
             return facts;
         }(),
         [](const CodexConnectionPresentation& shown) {
             EXPECT_EQ(shown.daemon, (Row{"App-server daemon", "Answering"}));
         }},
        {"another connection text, before the look answers, is shown as it is",
         snapshot([](WorkerSnapshot& s) { s.connection = "Background work is paused"; }), std::nullopt,
         [](const CodexConnectionPresentation& shown) {
             // With no facts, nothing can confirm or deny the daemon, so the text is passed
             // through without a note.
             EXPECT_EQ(shown.daemon, (Row{"App-server daemon", "Background work is paused"}));
         }},
        {"no account read", snapshot(), found(),
         [](const CodexConnectionPresentation& shown) {
             EXPECT_EQ(shown.account, (Row{"Account", "None read yet",
                                           std::string(CodexConnectionPresentation::signInNote), true}));
             EXPECT_EQ(shown.billing, (Row{"Billing", notKnown}));
         }},
        {"the home's account verified last, with its plan, and its billing unconfirmed",
         snapshot([](WorkerSnapshot& s) {
             const AccountContext older = account(1, "old@example.com", home, true, 10);
             const AccountContext newer = account(2, "me@example.com", home, false, 20);
             AccountContext elsewhere = account(3, "other@example.com", "/home/me/.codex-work", true, 30);
             AccountContext cursor = account(4, "cursor@example.com", home, true, 40);
             cursor.product = AgentProduct::cursor;
             s.routing->accounts = {older, newer, elsewhere, cursor};
             // The plan comes from the chosen account's latest observation: plus at 7 replaces pro
             // at 5. The team plan at 9 is newer still but belongs to the older account, so it
             // must not appear.
             s.routing->observations = {observed(newer, "pro", 5), observed(newer, "plus", 7),
                                        observed(older, "team", 9)};
         }),
         found(),
         [](const CodexConnectionPresentation& shown) {
             EXPECT_EQ(shown.account, (Row{"Account", "me@example.com \u00b7 plus"}));
             // The other three accounts are confirmed, so this row would read differently if
             // billing were taken from any account but the chosen one.
             EXPECT_EQ(shown.billing,
                       (Row{"Billing", "Not confirmed",
                            std::string(CodexConnectionPresentation::confirmBillingNote), true}));
         }},
        {"an account kept under the home's resolved path, billing confirmed", snapshot([](WorkerSnapshot& s) {
             // The snapshot and the facts agree on the link, while the account's root is the real
             // directory. Only the canonical home connects them; comparing the configured path
             // alone would find no account.
             s.configuration.codexHome = linkedHome;
             s.routing->accounts = {account(1, "me@example.com", home, true, 10)};
         }),
         CodexSetupFacts{
             .selection = "", .home = linkedHome, .executable = "/usr/bin/codex", .canonicalHome = home},
         [](const CodexConnectionPresentation& shown) {
             // No observation is given for this account, so its name stands without a plan or
             // separator.
             EXPECT_EQ(shown.account.value, "me@example.com");
             EXPECT_EQ(shown.billing, (Row{"Billing", "Included only"}));
         }},
    };
    for (const Case& each : cases) {
        // The expectations run inside lambdas shared by one loop, so the trace is what names the
        // failing case.
        SCOPED_TRACE(each.name);
        each.expect(CodexConnectionPresentation::make(each.snapshot, each.facts));
    }
}

} // namespace
} // namespace corvane::codexConnectionPresentationTests
