/*
 * Checks the functions that turn settings, worker snapshots and engine snapshots into the wording,
 * badges, rows and button states of the settings pages. No page or running runtime is involved: a
 * test fills plain values, calls a static function and compares what comes back. Several tests
 * change one snapshot or settings object step by step, so a later expectation rests on what the
 * earlier lines left in it, and moving a line can change its meaning. The small builders in front
 * of the account tests make accounts and connections that differ just in the values a test looks
 * at.
 */
#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/settings/AccountCardPresentation.hpp"
#include "app/presentation/settings/AutomationPresentation.hpp"
#include "app/presentation/settings/ClaudeSetupPresentation.hpp"
#include "app/presentation/settings/CursorSetupPresentation.hpp"
#include "app/presentation/settings/TimingEntry.hpp"
#include "domain/routing/AccountBudget.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/AccountSummary.hpp"
#include "domain/text/formats/LocaleNumber.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "networking/cursor/CursorAgentTool.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace corvane::settingsPresentationTests {
namespace {

// A fixed moment in place of the system clock, so that ages and due times come out the same on
// every run. The connection builder further down counts its ages back from it.
const Date now{800000000};

// Runs pairs of typed texts through the parser, which gives an entry when both fields are good and
// nothing otherwise. The rows mark the edges: a retry of 1 or 1440 passes while 0 and 1441 do not,
// and a poll of 1 or 10.0 passes while 0.5 and 10.5 do not. A refused row has one bad field beside
// one within its range, so the bad one alone must cause the refusal.
TEST(TimingEntry, TakesOnlyWholeMinutesAndAFiniteIntervalWithinTheirRanges) {
    const struct {
        std::string retry;
        // Has to be a std::string, not a character pointer: one row holds a 2 followed by a null
        // character, built with its length. Read as a C string it would end after the 2 and look
        // like the accepted poll "2".
        std::string poll;
        bool accepted;
    } cases[] = {
        {"+5", "2", true},
        {"05", "2.5", true},
        {"1440", "10", true},
        {"1", "10.0", true},
        {"1", "1", true},
        {"30", "1e0", true},
        {"30", "0x1p1", true},
        {"0", "2", false},
        {"1441", "2", false},
        {"1.5", "2", false},
        {"", "2", false},
        {" 5", "2", false},
        {"5 ", "2", false},
        {"-5", "2", false},
        {"+-5", "2", false},
        {"5", "0.5", false},
        {"5", "10.5", false},
        {"5", "nan", false},
        {"5", "inf", false},
        {"5", " 5", false},
        {"5", "5 ", false},
        {"5", "", false},
        {"5", "2,5", false},
        {"5", std::string("2\0", 2), false},
        {"99999999999999999999", "2", false},
    };
    for (const auto& c : cases) {
        const auto entry = TimingEntry::parse(c.retry, c.poll);
        // The message puts both texts in quotes, because several rows differ from an accepted one
        // just by a space at the front or the end.
        EXPECT_EQ(entry.has_value(), c.accepted) << '"' << c.retry << "\" \"" << c.poll << '"';
    }
    // The table proves acceptance but not the numbers read. Here the plus sign is dropped and the
    // fraction kept, giving 5 and 2.5.
    EXPECT_EQ(TimingEntry::parse("+5", "2.5"), (TimingEntry{5, 2.5}));
    // A whole poll interval is still written with one decimal, so 2 becomes "2.0", while the retry
    // minutes are written as a bare whole number. The parser takes both forms back, as the rows
    // with "10.0" and "1440" show.
    EXPECT_EQ(TimingEntry::pollText(2), "2.0");
    EXPECT_EQ(TimingEntry::pollText(1.5), "1.5");
    EXPECT_EQ(TimingEntry::retryText(30), "30");
}

TEST(AutomationPresentation, ClaudeCoverageAndTheCursorLineFollowTheirSources) {
    const PlatformReach mac = PlatformReach::mac();
    // A platform with none of the three abilities. Asking the same question with this reach and
    // with the Mac's shows which answers depend on the platform and which on the settings alone.
    const PlatformReach linuxReach{
        .terminalScreens = false, .desktopControls = false, .codexDesktopApp = false};
    AppSettings settings;
    settings.hooksEnabled = false;
    settings.iTermScreensEnabled = true;
    // Coverage holds when hooks are on, or when terminal screens are on and the platform can read
    // them. The four checks walk through that: screens alone count on the Mac but not with the
    // other reach, nothing switched on gives no coverage, and hooks alone are enough without
    // readable screens.
    EXPECT_TRUE(AutomationPresentation::claudeCoverage(settings, mac));
    EXPECT_FALSE(AutomationPresentation::claudeCoverage(settings, linuxReach)) << "no screen can be read";
    settings.iTermScreensEnabled = false;
    EXPECT_FALSE(AutomationPresentation::claudeCoverage(settings, mac));
    settings.hooksEnabled = true;
    EXPECT_TRUE(AutomationPresentation::claudeCoverage(settings, linuxReach));

    const std::string_view setup = "Setup required before approval assistance is available";
    EXPECT_EQ(AutomationPresentation::cursorApprovalLine(std::nullopt, mac), setup);
    WorkerSnapshot snapshot;
    // The Cursor part must exist before its members are written through the arrow below. Still
    // empty, it gives the same setup line as having no snapshot, and so does a capability that is
    // present but not available.
    snapshot.cursor = CursorSnapshot{};
    EXPECT_EQ(AutomationPresentation::cursorApprovalLine(snapshot, mac), setup);
    snapshot.cursor->desktopApprovals = AgentCapability{false, "Not yet"};
    EXPECT_EQ(AutomationPresentation::cursorApprovalLine(snapshot, mac), setup);
    snapshot.cursor->desktopApprovals = AgentCapability{true, "Qualified"};
    EXPECT_EQ(AutomationPresentation::cursorApprovalLine(snapshot, mac), "Approval check recorded");
    // Without the desktop window only the approvals through Cursor's hooks count.
    EXPECT_EQ(AutomationPresentation::cursorApprovalLine(snapshot, linuxReach), setup);
    // The desktop approval set above is still in the snapshot and was not enough for this reach.
    // Adding the hook approval is the one change that turns its line.
    snapshot.cursor->approvals = AgentCapability{true, "Native CLI permission countdown qualified"};
    EXPECT_EQ(AutomationPresentation::cursorApprovalLine(snapshot, linuxReach), "Approval check recorded");
}

// The note under the Codex switch speaks of the saved policy only once a verified Codex account
// has one.
TEST(AutomationPresentation, TheAllowanceNoteNamesASavedPolicyOnlyWhenThereIsOne) {
    const std::string_view none = "No allowance policy is saved yet; set one with Manage allowance.";
    const std::string_view saved = "Uses the saved weekly-only allowance policy.";
    EXPECT_EQ(AutomationPresentation::allowanceNote(std::nullopt), none);
    WorkerSnapshot snapshot;
    EXPECT_EQ(AutomationPresentation::allowanceNote(snapshot), none);
    // Three accounts that fall short in one way each: the Codex account has no caps, the second
    // has caps but belongs to Cursor, and the third has caps but is not verified. Were one of
    // these conditions dropped from the note, the first check on them would fail.
    AccountContext codex = samples::account(1);
    codex.budget.caps.clear();
    AccountContext cursor = samples::account(2, "acct-8");
    cursor.product = AgentProduct::cursor;
    // 10080 minutes is 7 × 24 × 60, one week.
    cursor.budget.caps = {{.durationMinutes = 10080, .percent = 50}};
    AccountContext unverified = samples::account(3, "acct-9");
    unverified.scopeVerified = false;
    unverified.budget.caps = cursor.budget.caps;
    snapshot.routing = RoutingSnapshot{};
    snapshot.routing->accounts = {codex, cursor, unverified};
    EXPECT_EQ(AutomationPresentation::allowanceNote(snapshot), none)
        << "only another product's, or unverified";
    // The list holds copies of the accounts, so the cap has to be written to the stored element.
    // Changing the local codex variable at this point would leave the snapshot as it was.
    snapshot.routing->accounts[0].budget.caps = cursor.budget.caps;
    EXPECT_EQ(AutomationPresentation::allowanceNote(snapshot), saved);
}

// Follows the Claude Code setup from the source badges to the permission row, the hook row and the
// self-test line. One engine snapshot serves the badge checks: it begins with a ready and a
// degraded source, and the hook source is later set to starting and then taken out.
TEST(ClaudeSetupPresentation, BadgesRowsAndTheSelfTestLine) {
    EngineSnapshot snapshot = EngineSnapshot::empty();
    snapshot.sources[SourceID::hooks] = {sourceStatus::Ready{"Listening"}, std::nullopt};
    snapshot.sources[SourceID::iTermScreens] = {sourceStatus::Degraded{"Stalled"}, std::nullopt};
    EXPECT_EQ(ClaudeSetupPresentation::sourceBadge(snapshot, SourceID::hooks),
              (BadgeLook{"Listening", BadgeStyle::success}));
    EXPECT_EQ(ClaudeSetupPresentation::sourceBadge(snapshot, SourceID::iTermScreens),
              (BadgeLook{"Stalled", BadgeStyle::warning}));
    // This source was never put into the snapshot. A missing entry reads as "Off" and is not an
    // error, which the last badge check relies on again after erasing the hook source.
    EXPECT_EQ(ClaudeSetupPresentation::sourceBadge(snapshot, SourceID::cursorScreens),
              (BadgeLook{"Off", BadgeStyle::secondary}));
    // Paused, the listening source says so; a source in trouble still says what is wrong.
    EXPECT_EQ(ClaudeSetupPresentation::sourceBadge(snapshot, SourceID::hooks, true),
              (BadgeLook{"Paused", BadgeStyle::secondary}));
    EXPECT_EQ(ClaudeSetupPresentation::sourceBadge(snapshot, SourceID::iTermScreens, true),
              (BadgeLook{"Stalled", BadgeStyle::warning}));
    // The hook source listens, but until Claude Code's settings hold the hook nothing reaches it:
    // the page's badge says so rather than showing green, paused or not.
    using State = ClaudeHookInstaller::State;
    for (const bool paused : {false, true}) {
        for (const auto state : {State::notInstalled, State::outdated, State::needsMigration})
            EXPECT_EQ(ClaudeSetupPresentation::hookSourceBadge(snapshot, paused, true, state),
                      (BadgeLook{"Hook not set up", BadgeStyle::warning}));
        // With the hook installed the special badge steps aside for the plain one. Comparing the
        // two calls, not a fixed text, covers both rounds of the loop: "Listening" when running
        // and "Paused" when paused.
        EXPECT_EQ(ClaudeSetupPresentation::hookSourceBadge(snapshot, paused, true, State::installed),
                  ClaudeSetupPresentation::sourceBadge(snapshot, SourceID::hooks, paused));
        // Hook answering off: the source may still listen for Cursor's hooks, not for Claude Code.
        for (const auto state : {State::notInstalled, State::installed})
            EXPECT_EQ(ClaudeSetupPresentation::hookSourceBadge(snapshot, paused, false, state),
                      (BadgeLook{"Off", BadgeStyle::secondary}));
    }
    snapshot.sources[SourceID::hooks] = {sourceStatus::Starting{}, std::nullopt};
    EXPECT_EQ(ClaudeSetupPresentation::sourceBadge(snapshot, SourceID::hooks),
              (BadgeLook{"Starting", BadgeStyle::secondary}));
    // The warning about a hook that is not set up replaces the badge of a ready source only. While
    // the source is starting, or absent as below, its own state is shown although the hook is not
    // installed.
    EXPECT_EQ(ClaudeSetupPresentation::hookSourceBadge(snapshot, false, true, State::notInstalled),
              (BadgeLook{"Starting", BadgeStyle::secondary}));
    snapshot.sources.erase(SourceID::hooks);
    EXPECT_EQ(ClaudeSetupPresentation::hookSourceBadge(snapshot, false, true, State::notInstalled),
              (BadgeLook{"Off", BadgeStyle::secondary}));

    using Action = ClaudeSetupPresentation::Action;
    EXPECT_EQ(ClaudeSetupPresentation::automationRow(AutomationPermission::granted).value, "Allowed");
    // The whole row is compared, so this also proves that it has no buttons: until iTerm2 runs
    // there is nothing to press here.
    EXPECT_EQ(ClaudeSetupPresentation::automationRow(AutomationPermission::appNotRunning),
              (ClaudeSetupPresentation::Row{.value = "Open iTerm2 to check"}));
    // Reading with at() makes a row without buttons throw and fail the test, where plain indexing
    // would be undefined behaviour. The rows below get the same protection from asserting the
    // count first.
    EXPECT_EQ(ClaudeSetupPresentation::automationRow(AutomationPermission::denied).buttons.at(0).action,
              Action::openPrivacySettings);
    for (const auto permission : {AutomationPermission::notAsked, AutomationPermission::unknown}) {
        const auto row = ClaudeSetupPresentation::automationRow(permission);
        ASSERT_EQ(row.buttons.size(), 1u);
        EXPECT_EQ(row.buttons[0].accessibilityID, "sources.allowAutomation");
        EXPECT_EQ(row.buttons[0].action, Action::requestAutomation);
    }

    for (const auto state : {State::notInstalled, State::outdated, State::needsMigration}) {
        const auto row = ClaudeSetupPresentation::hookRow(state);
        ASSERT_EQ(row.buttons.size(), 1u);
        EXPECT_EQ(row.buttons[0].action, Action::prepareHookPlan);
        // A successful test result is passed in on purpose. It must not be shown while the hook is
        // missing, outdated or waiting for migration, since it says nothing about the hook as it
        // stands now.
        EXPECT_EQ(ClaudeSetupPresentation::selfTestLine(state, true, true), std::nullopt);
    }
    EXPECT_EQ(ClaudeSetupPresentation::hookRow(State::needsMigration).buttons[0].title,
              "Replace Corvane 1.0's hooks…");
    const auto installed = ClaudeSetupPresentation::hookRow(State::installed);
    ASSERT_EQ(installed.buttons.size(), 2u);
    // The order of the buttons is part of the check: testing comes first and removing second.
    EXPECT_EQ(installed.buttons[0].action, Action::selfTest);
    EXPECT_EQ(installed.buttons[1].action, Action::remove);
    // The second argument is the result of the test, and an empty one means that none has come
    // back, so there is no line. The third tells whether the local permission hooks are switched
    // on; it matters after a failure, where it picks between the two red sentences below.
    EXPECT_EQ(ClaudeSetupPresentation::selfTestLine(State::installed, std::nullopt, true), std::nullopt);
    EXPECT_EQ(ClaudeSetupPresentation::selfTestLine(State::installed, true, true),
              (ToneLine{"The hook reached Corvane.", SettingsTone::green}));
    // A failure names the control to look at by the label it has on this page.
    EXPECT_EQ(ClaudeSetupPresentation::selfTestLine(State::installed, false, false),
              (ToneLine{"The hook did not reach Corvane: \u201cInclude local permission hooks\u201d is off.",
                        SettingsTone::red}));
    EXPECT_EQ(ClaudeSetupPresentation::selfTestLine(State::installed, false, true),
              (ToneLine{"The hook did not reach Corvane. Check its Status above, then test again.",
                        SettingsTone::red}));
}

TEST(ClaudeSetupPresentation, APlanNamesTheListsItCleansInOrder) {
    HookInstallPlan plan{.removed = {}, .added = "hook", .settingsURL = "/home/u/.claude/settings.json"};
    EXPECT_EQ(ClaudeSetupPresentation::removalLine(plan), std::nullopt);
    // The lists are given as Stop, then PermissionRequest, and have to come out in alphabetical
    // order. The numbers beside them do not appear in the text. The confirmation further down uses
    // the same order and adds the path of the settings file.
    plan.removed = {{"Stop", 1}, {"PermissionRequest", 2}};
    EXPECT_EQ(ClaudeSetupPresentation::removalLine(plan),
              "Remove Corvane's old entries from: PermissionRequest, Stop.");
    EXPECT_EQ(ClaudeSetupPresentation::removalConfirmation(plan),
              "Remove Corvane's hook from /home/u/.claude/settings.json? Entries are taken out of: "
              "PermissionRequest, Stop. Other hooks and settings are left as they are.");
}

// What the sheet says becomes of the file is what installing does: a missing file is created, and
// the file is copied only before its first change.
TEST(ClaudeSetupPresentation, ThePlanNoteSaysWhatBecomesOfTheFile) {
    HookInstallPlan plan{.removed = {}, .added = "hook", .settingsURL = "/home/u/.claude/settings.json"};
    EXPECT_EQ(ClaudeSetupPresentation::planNote(plan),
              "Claude Code has no settings file yet: Corvane creates it with this hook alone.");
    // The plan is changed in steps. An existing file turns the note from creating to copying, and
    // a copy already kept then replaces just the second sentence; the promise about other hooks
    // and settings stays the same.
    plan.settingsExist = true;
    EXPECT_EQ(ClaudeSetupPresentation::planNote(plan),
              "Other hooks and settings are left as they are. The current file is copied once to Corvane's "
              "folder first.");
    plan.backupKept = true;
    EXPECT_EQ(ClaudeSetupPresentation::planNote(plan),
              "Other hooks and settings are left as they are. Corvane's folder already keeps a copy of the "
              "file from before its first change.");
}

TEST(CursorSetupPresentation, ReadinessCapabilitiesAndButtons) {
    const std::optional<WorkerSnapshot> none;
    EXPECT_TRUE(CursorSetupPresentation::readinessLine(none).starts_with("Keep Cursor open"));
    // The second argument is what the page itself read from the hook file. Without a worker
    // snapshot it does not count yet: even with the hooks in the file the row says that it is
    // still checking.
    const auto checking = CursorSetupPresentation::nativeHooks(none, true);
    EXPECT_EQ(checking.guidance, (ToneLine{"Checking…", SettingsTone::orange}));
    EXPECT_EQ(checking.reason, std::nullopt);
    EXPECT_EQ(CursorSetupPresentation::desktopApprovals(none, PlatformReach::mac()).guidance.text,
              "Checking…");
    EXPECT_FALSE(CursorSetupPresentation::buttons(none, {}).useCurrentAccount);

    WorkerSnapshot snapshot;
    snapshot.desktopAvailable = false;
    EXPECT_TRUE(CursorSetupPresentation::readinessLine(snapshot).starts_with("Return to your user session"));
    snapshot.cursor = CursorSnapshot{};
    snapshot.cursor->hooks = {true, "Hooks installed"};
    // Worker and page agree here, so the worker's own words are the guidance. No reason is given
    // below it, since it would be the same text twice.
    const auto qualified = CursorSetupPresentation::nativeHooks(snapshot, true);
    EXPECT_EQ(qualified.guidance, (ToneLine{"Hooks installed", SettingsTone::secondary}));
    EXPECT_EQ(qualified.reason, std::nullopt);
    // The page read the hook file after the worker last did: the row follows the file, so that it
    // never says "Not installed" above "Cursor hooks installed", nor the other way round.
    snapshot.cursor->hooks = {false, "Install Cursor hooks from Settings"};
    EXPECT_EQ(CursorSetupPresentation::nativeHooks(snapshot, true).guidance,
              (ToneLine{"Cursor native hooks installed", SettingsTone::secondary}));
    snapshot.cursor->hooks = {true, "Cursor native hooks installed"};
    EXPECT_NE(CursorSetupPresentation::nativeHooks(snapshot, false).guidance.text.find("Not installed"),
              std::string::npos);
    // A reason the guidance rewrites is shown below it as it came.
    const std::string raw = "  Hooks missing  ";
    // The spaces around the text make the guidance differ from the reason: the guidance is
    // trimmed, while the reason keeps the raw text, spaces included.
    const auto rewritten =
        CursorSetupPresentation::capabilityRow("Native hooks", AgentCapability{false, raw});
    EXPECT_EQ(rewritten.guidance, (ToneLine{"Hooks missing", SettingsTone::orange}));
    EXPECT_EQ(rewritten.reason, raw);

    // Hooks not installed: inside Settings the row names this page's button, not "Settings".
    snapshot.cursor->hooks = {false, "Install Cursor hooks from Settings"};
    const auto missing = CursorSetupPresentation::nativeHooks(snapshot, false);
    EXPECT_EQ(missing.guidance.tone, SettingsTone::orange);
    EXPECT_NE(missing.guidance.text.find("Preview hook installation"), std::string::npos);
    EXPECT_EQ(missing.guidance.text.find("from Settings"), std::string::npos);
    // The guidance was rewritten, yet no raw reason follows as it did for the plain capability
    // row. Showing it would bring back the words "from Settings" that the check above keeps out.
    EXPECT_EQ(missing.reason, std::nullopt);

    // Which buttons may be pressed, and why each that may not is disabled.
    const std::string busy = "Wait until the running Cursor command has finished.";
    const std::string noHooks = "No Corvane hooks are installed in Cursor.";
    const std::string noAccount =
        "Cursor has not reported a signed-in account yet: open Cursor, sign in, then press Refresh Cursor.";
    const std::string resume = "Resume automation to review a waiting Run prompt.";
    const std::string turnOn = "Turn on Cursor approval assistance in Automation first.";
    const struct {
        const char* name;
        bool accountKnown;
        // Filled by position in the table. The flags are, in order: a command is running,
        // automation is paused, approvals are switched on, and hooks are installed. The row names
        // show which flag leaves its ready value; reordering the members would silently change
        // what the rows mean.
        CursorSetupPresentation::PageState page;
        CursorSetupPresentation::Buttons buttons;
        // Goes button by button in the same order as the member above. A reason is empty exactly
        // where its button may be pressed, so a new row has to keep the two in step.
        CursorSetupPresentation::DisabledReasons reasons;
    } cases[] = {
        {"all ready", true, {false, false, true, true}, {true, true, true, true, true}, {}},
        {"busy",
         true,
         {true, false, true, true},
         {false, false, false, false, false},
         {busy, busy, busy, busy, busy}},
        {"paused",
         true,
         {false, true, true, true},
         {true, true, false, true, true},
         {"", "", resume, "", ""}},
        {"approvals off",
         true,
         {false, false, false, true},
         {true, true, false, true, true},
         {"", "", turnOn, "", ""}},
        {"no hooks installed",
         true,
         {false, false, true, false},
         {true, true, true, true, false},
         {"", "", "", "", noHooks}},
        {"no account known",
         false,
         {false, false, true, true},
         {true, false, true, true, true},
         {"", noAccount, "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The account is the one thing set anew per row; the rest of the snapshot is left over
        // from above. Its hooks capability still says not installed, and yet the first row enables
        // the fifth button, so that button follows the page's own flag and not the worker's
        // report.
        snapshot.cursor->accountID = c.accountKnown ? std::optional<std::string>("user-1") : std::nullopt;
        EXPECT_EQ(CursorSetupPresentation::buttons(snapshot, c.page), c.buttons);
        EXPECT_EQ(CursorSetupPresentation::disabledReasons(snapshot, c.page), c.reasons);
    }
}

// Where the Cursor CLI is missing, Corvane cannot read the Cursor account, without which it answers
// none of Cursor's hooks: the Overview's card, and on the Cursor setup its guide and its account
// button, all make the CLI the next step, whether or not the hooks are in yet. Once the account is
// read, the card moves on to the hooks.
TEST(CursorSetupPresentation, TheNextStepIsTheOverviewCardsWhileTheCursorCLIIsMissing) {
    const PlatformReach linuxReach{
        .terminalScreens = false, .desktopControls = false, .codexDesktopApp = false};
    // Taken from the tool itself and not typed again, so the test compares the very text that is
    // put into the snapshot as the issue and keeps holding when the wording changes.
    const std::string missing(CursorAgentTool::notInstalled);
    WorkerSnapshot snapshot;
    snapshot.lastScan = now;
    snapshot.cursor = CursorSnapshot{};
    snapshot.cursor->issue = missing;
    // Builds the dashboard from the snapshot as it is at the time of the call, since it is
    // captured by reference. It returns the cards for all issues, so comparing the whole list also
    // proves that no second card appears beside the expected one.
    const auto overviewCard = [&] {
        DashboardInputs inputs;
        inputs.settings.cursorApprovalsEnabled = true;
        inputs.connected = true;
        inputs.snapshot = &snapshot;
        inputs.now = now;
        inputs.reach = linuxReach;
        std::vector<std::string> cards;
        for (const DashboardIssue& issue : DashboardPresentation::make(inputs).issues)
            cards.push_back(issue.title + ": " + DashboardPresentation::cursorGuidance(issue.detail));
        return cards;
    };
    EXPECT_TRUE(
        std::string(CursorSetupPresentation::guide(linuxReach)).starts_with("Install the Cursor CLI,"));
    for (const bool hooksIn : {false, true}) {
        SCOPED_TRACE(hooksIn ? "hooks installed" : "no hooks");
        snapshot.cursor->hooks = hooksIn ? AgentCapability{true, "Cursor native hooks installed"}
                                         : AgentCapability{false, "Install Cursor hooks from Settings"};
        EXPECT_EQ(overviewCard(), std::vector<std::string>{"Setup required for Cursor: " + missing});
        // No account is known here either, but the reason is the issue itself and not the general
        // advice to open Cursor and sign in, which would not help without the CLI.
        EXPECT_EQ(CursorSetupPresentation::disabledReasons(snapshot, {}).useCurrentAccount, missing);
    }

    // Both changes belong together: the issue goes and the account arrives, as after a successful
    // read. The hooks capability is set again because the loop ended with it installed.
    snapshot.cursor->issue.reset();
    snapshot.cursor->accountID = "user-1";
    snapshot.cursor->hooks = {false, "Install Cursor hooks from Settings"};
    EXPECT_EQ(overviewCard(),
              std::vector<std::string>{"Setup required for Cursor: Install Cursor hooks from Settings"});
    EXPECT_TRUE(CursorSetupPresentation::buttons(snapshot, {}).useCurrentAccount);
}

// Makes an account of the product passed in, in spite of the name. The native ID also forms the
// folder, so two accounts with different IDs do not share one. The context's own ID is random,
// which is why tests refer to it through the returned value.
AccountContext verifiedCodex(const std::string& name, const std::string& nativeID, AgentProduct product) {
    AccountContext context = AccountContext::make(
        platform::randomUuid(), name, product, AccountScope::personal, std::nullopt, nativeID, "plus",
        "/data/" + nativeID, "codex", 501, {AgentExecutionSurface::desktop},
        [](std::string_view path) { return std::string(path); });
    context.scopeVerified = true;
    return context;
}

TEST(AccountsPagePresentation, ListsVerifiedCodexAccountsAndNotesTheOthers) {
    EXPECT_EQ(AccountsPagePresentation::make(std::nullopt), (AccountsPagePresentation{.noAccounts = true}));

    RoutingSnapshot routing;
    routing.issue = "Routing journal unreadable";
    routing.accounts = {verifiedCodex("Work", "user-1", AgentProduct::codex),
                        verifiedCodex("Cursor", "user-2", AgentProduct::cursor)};
    WorkerSnapshot snapshot;
    snapshot.routing = routing;
    auto page = AccountsPagePresentation::make(snapshot);
    EXPECT_EQ(page.issue, "Routing journal unreadable");
    EXPECT_FALSE(page.noAccounts);
    ASSERT_EQ(page.cards.size(), 1u);
    EXPECT_EQ(page.cards[0].name, "Work");
    // A verified account of another product neither gets a card nor counts as unverified.
    EXPECT_FALSE(page.unverifiedConnections);

    // The Cursor account stays verified, so the note about unverified connections comes from the
    // Codex account alone. The page still does not count as having no accounts: that is for a
    // missing snapshot, not for accounts without cards.
    snapshot.routing->accounts[0].scopeVerified = false;
    page = AccountsPagePresentation::make(snapshot);
    EXPECT_TRUE(page.cards.empty());
    EXPECT_TRUE(page.unverifiedConnections);
    EXPECT_FALSE(page.noAccounts);
}

// The messages held for an account's billing are those waiting for that reason, for one of its
// contexts or for none named; once the confirmation is saved the card names the ones handed over.
TEST(AccountCardPresentation, NamesTheMessagesThatWaitedForTheBillingOnceTheyAreSent) {
    AccountSummary summary;
    summary.contextIDs = {samples::uuid(1)};
    // Builds a waiting message whose reason is the unconfirmed billing unless another is given, so
    // that a call spells out just what sets its message apart.
    const auto waiting = [](unsigned id, std::optional<std::string> name, std::optional<Uuid> context,
                            std::string reason = std::string(AccountBudget::unconfirmedBilling)) {
        ContinuationAction action;
        action.id = samples::uuid(id);
        action.thread = ConversationRef::fromKey("thread-" + std::to_string(id));
        action.name = std::move(name);
        action.state = ContinuationState::waiting;
        action.reason = std::move(reason);
        action.accountContextID = context;
        return action;
    };
    WorkerSnapshot snapshot;
    // The first two must be held: 10 names no context and 11 names the account's own. Message 12
    // belongs to another context and 13 waits for a different reason, so both are left out.
    snapshot.actions = {waiting(10, "Docs", std::nullopt), waiting(11, std::nullopt, samples::uuid(1)),
                        waiting(12, "Other account", samples::uuid(2)),
                        waiting(13, "Stale usage", std::nullopt, "Allowance is stale")};
    const std::vector<Uuid> held = AccountCardPresentation::heldForBilling(summary, snapshot);
    EXPECT_EQ(held, (std::vector<Uuid>{samples::uuid(10), samples::uuid(11)}));
    EXPECT_EQ(AccountCardPresentation::heldForBilling(summary, std::nullopt), std::vector<Uuid>{});
    EXPECT_EQ(AccountCardPresentation::sentSinceConfirmation(held, snapshot), std::nullopt);

    snapshot.actions[1].state = ContinuationState::dispatching;
    snapshot.actions[1].submittedAt = now;
    EXPECT_EQ(AccountCardPresentation::sentSinceConfirmation(held, snapshot),
              "Sent the message that waited for this confirmation: Untitled Codex chat");
    // All four messages are now marked as handed over, including the two that were never held. The
    // line must still count 2, because it goes by the IDs collected before the confirmation and
    // not by what was sent since.
    for (ContinuationAction& action : snapshot.actions) {
        action.state = ContinuationState::queued;
        action.submittedAt = now;
    }
    EXPECT_EQ(AccountCardPresentation::sentSinceConfirmation(held, snapshot),
              "Sent the 2 messages that waited for this confirmation: Docs, Untitled Codex chat");
}

// The age does two jobs: it sets how long before the fixed moment the allowance was read, and it
// is also the used percentage. A test can therefore tell from the percentage which connection was
// chosen.
ExecutionConnection desktopObserved(std::optional<std::string> accountID, double age, bool qualified) {
    ExecutionConnection connection;
    connection.surface = AgentExecutionSurface::desktop;
    WorkAllowance allowance;
    allowance.observedAt = now.advanced(-age);
    allowance.accountID = std::move(accountID);
    allowance.windows = {{.name = "codex", .usedPercent = age, .resetsAt = now, .durationMinutes = 10080}};
    // The observation's own time is the same for every connection and its account ID is random.
    // Picking the newest allowance of an account has to rest on the time and ID inside the
    // allowance.
    connection.observation = AccountObservation{.accountID = platform::randomUuid(),
                                                .allowance = allowance,
                                                .capability = {qualified, ""},
                                                .observedAt = now};
    return connection;
}

TEST(AccountCardPresentation, ContextAllowanceWindowsPolicyAndConnections) {
    const AccountContext other = verifiedCodex("Other", "user-9", AgentProduct::codex);
    const AccountContext mine = verifiedCodex("Work", "user-1", AgentProduct::codex);
    RoutingSnapshot routing;
    // The other account comes first, so a lookup that simply took the first entry would fail.
    routing.accounts = {other, mine};
    AccountSummary summary;
    summary.contextIDs = {mine.id};
    EXPECT_EQ(AccountCardPresentation::accountContext(summary, routing), mine);
    EXPECT_EQ(AccountCardPresentation::accountContext(summary, RoutingSnapshot{}), std::nullopt);

    // The newest allowance of the context's own account; an allowance of another id is ignored.
    summary.connections = {desktopObserved("user-1", 30, true), desktopObserved("user-2", 1, false),
                           desktopObserved("user-1", 20, false), desktopObserved(std::nullopt, 5, false)};
    // Of the ages 30, 1, 20 and 5, the first and third belong to user-1, and 20 is the newer. The
    // younger readings lose because one names another account and one names none. Without a
    // context it is the other way round: the reading that names no account is taken, at 5,
    // although the one at 1 is newer.
    EXPECT_EQ(AccountCardPresentation::latestAllowance(summary, mine)->windows[0].usedPercent, 20);
    EXPECT_EQ(AccountCardPresentation::latestAllowance(summary, std::nullopt)->windows[0].usedPercent, 5);
    summary.connections.resize(2);
    // Leaves one connection of user-3 and one of user-2, so nothing matches the account. The pair
    // is used again below, the first as a recorded check and the second as one still to be set up.
    summary.connections[0] = desktopObserved("user-3", 1, true);
    EXPECT_EQ(AccountCardPresentation::latestAllowance(summary, mine), std::nullopt);

    EXPECT_EQ(AccountCardPresentation::connectionStatus(summary.connections[0]), "Connection check recorded");
    EXPECT_EQ(AccountCardPresentation::connectionStatus(summary.connections[1]),
              "Setup required · independent connection checks");
    EXPECT_EQ(AccountCardPresentation::connectionStatus(ExecutionConnection{}),
              "Setup required · independent connection checks");

    // A Codex desktop connection still to be set up is listed only where a Codex desktop app
    // exists; a recorded check is listed everywhere, and another product's desktop as well.
    const PlatformReach onLinux =
        PlatformReach{.terminalScreens = false, .desktopControls = false, .codexDesktopApp = false};
    const ExecutionConnection recorded = summary.connections[0];
    const ExecutionConnection unset = summary.connections[1];
    // Differs from the unset desktop connection in its surface alone. The last row of the table
    // shows that an unset command line is not listed even on the Mac.
    ExecutionConnection cli = unset;
    cli.surface = AgentExecutionSurface::cli;
    AccountSummary cursor = summary;
    cursor.product = AgentProduct::cursor;
    summary.product = AgentProduct::codex;
    const struct {
        const char* name;
        // The table keeps references, so the summaries and connections it names must stay
        // unchanged until the loop has run.
        const AccountSummary& account;
        const ExecutionConnection& connection;
        PlatformReach reach;
        bool listed;
    } listings[] = {
        {"Codex desktop to set up on the Mac", summary, unset, PlatformReach::mac(), true},
        {"Codex desktop to set up on Linux", summary, unset, onLinux, false},
        {"Codex desktop recorded on Linux", summary, recorded, onLinux, true},
        {"Cursor desktop to set up on Linux", cursor, unset, onLinux, true},
        {"a command line", summary, cli, PlatformReach::mac(), false},
    };
    for (const auto& listing : listings)
        EXPECT_EQ(
            AccountCardPresentation::listsConnection(listing.account, listing.connection, listing.reach),
            listing.listed)
            << listing.name;

    // A reading above the limit keeps its real number in the text, 120.0%, while the bar stops at
    // its end, 100. The duration of 10080 minutes is what puts "Weekly" into the label.
    const WorkAllowanceWindow full{
        .name = "codex", .usedPercent = 120, .resetsAt = now, .durationMinutes = 10080};
    const auto row = AccountCardPresentation::windowRow(full, "en_US");
    EXPECT_EQ(row.used, "120.0% used");
    EXPECT_EQ(row.barValue, 100);
    EXPECT_EQ(row.accessibilityLabel, "Weekly · codex used allowance");
    // 7.25 has an exact binary form, so it lies truly halfway between 7.2 and 7.3. The expected
    // text shows that such a tie is not rounded up here, and that the decimal sign follows the
    // locale.
    EXPECT_EQ(
        AccountCardPresentation::windowRow({.name = "x", .usedPercent = 7.25, .resetsAt = now}, "de_DE").used,
        "7,2% used");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN needs a case of its own: comparisons with it are false, so ordinary clamping would let
    // it through. Both it and a negative reading must leave the bar empty.
    EXPECT_EQ(AccountCardPresentation::windowRow({.name = "x", .usedPercent = nan, .resetsAt = now}).barValue,
              0);
    EXPECT_EQ(AccountCardPresentation::windowRow({.name = "x", .usedPercent = -3, .resetsAt = now}).barValue,
              0);

    AccountBudget budget;
    EXPECT_EQ(AccountCardPresentation::savedPolicyLine(budget), "Saved policy: none yet");
    EXPECT_EQ(AccountCardPresentation::billingNote(budget), "Confirm included billing");
    budget.includedOnlyConfirmed = true;
    // Only the weekly cap is named by its length; the cap without a duration and the one of 300
    // minutes both read as included allowance. Percentages show a fraction just where they have
    // one, as 99.5 does and 50 does not.
    budget.caps = {{.durationMinutes = 10080, .percent = 50},
                   {.percent = 99.5},
                   {.durationMinutes = 300, .percent = 80}};
    EXPECT_EQ(AccountCardPresentation::savedPolicyLine(budget, "en_US"),
              "Saved policy: 50% weekly, 99.5% included allowance, 80% included allowance");
    EXPECT_EQ(AccountCardPresentation::billingNote(budget), "Included only");

    EXPECT_EQ(AccountCardPresentation::usageLabel(AccountUsageState::current),
              (AccountCardPresentation::UsageLabel{"Usage is current", "checkmark.circle",
                                                   SettingsTone::secondary}));
    EXPECT_EQ(AccountCardPresentation::usageLabel(AccountUsageState::limitReached).tone,
              SettingsTone::orange);
}

// The three format values are the fewest and the most fraction digits and whether thousands are
// grouped. With grouping the American form is 1,234.5; without it the German form is 1234,5, where
// the comma is the decimal sign. The default format adds no fraction to a whole number.
TEST(LocaleNumber, WritesTheLocalesSeparatorsAndTheFractionDigitsAsked) {
    EXPECT_EQ(text::localeNumber(1234.5, {1, 1, true}, "en_US"), "1,234.5");
    EXPECT_EQ(text::localeNumber(1234.5, {1, 1, false}, "de_DE"), "1234,5");
    EXPECT_EQ(text::localeNumber(50, {}, "en_US"), "50");
}

} // namespace
} // namespace corvane::settingsPresentationTests
