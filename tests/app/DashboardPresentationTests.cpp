/*
 * Checks the pure functions that turn runtime facts into what the dashboard shows: its state,
 * issue cards, product lines, usage states and the next moment time alone changes them. Most cases
 * start from one quiet set of inputs, apply a small change and compare the whole result, so a
 * failure points to that change. The presentation is built twice for each table case, with the
 * ready-made summary and without it, and both must agree. Times are offsets from one fixed moment,
 * so no clock is read.
 */
#include "app/continuation/ContinuationViews.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/AccountSummary.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace corvane::dashboardPresentationTests {
namespace {

using ::testing::ElementsAreArray;

// Ages, resets and scans below are offsets from this moment, which keeps limits such as 30 s exact
// and the same on every run.
const Date now{800000000};

// The arguments are adjacent booleans, so the compiler cannot catch a swap: the order is screens,
// hooks, Codex continuation, Cursor approvals.
AppSettings settingsWith(bool screens, bool hooks, bool continuation, bool cursor) {
    AppSettings settings;
    settings.iTermScreensEnabled = screens;
    settings.hooksEnabled = hooks;
    settings.codexContinuationEnabled = continuation;
    settings.cursorApprovalsEnabled = cursor;
    return settings;
}

// Dashboard inputs whose snapshot the test holds and changes. read() gives the inputs that point at
// it and at its summary, as the runtime's point at the continuation coordinator's.
struct Given : DashboardInputs {
    std::optional<WorkerSnapshot> snapshot; // hides the pointer of the inputs
    std::optional<ContinuationSummary> summary;

    // The returned inputs point into this object, so they must not outlive it. A later read()
    // reassigns the summary, which earlier inputs then see changed. Passing false leaves the
    // summary null, so the presentation has to work it out itself.
    DashboardInputs read(bool summarised = true) {
        // Only the base part is copied, and its snapshot pointer is a different member from the
        // optional above, so the next line has to set it.
        DashboardInputs inputs = *this;
        inputs.snapshot = snapshot ? &*snapshot : nullptr;
        // Worked out afresh on each read, so a change a test has just made to the snapshot is
        // never paired with an old summary.
        summary = ContinuationSummary::of(snapshot);
        inputs.summary = summarised ? &*summary : nullptr;
        return inputs;
    }
};

// Codex continuation on, connected, a fresh scan of two Codex chats and one Cursor chat; Claude
// coverage through hooks only; Cursor approvals off.
Given quietInputs() {
    Given inputs;
    inputs.reach = PlatformReach::mac(); // the rules as written for every prompt source
    inputs.claudeHook = ClaudeHookInstaller::State::installed;
    inputs.settings = settingsWith(false, true, true, false);
    inputs.connected = true;
    inputs.now = now;
    WorkerSnapshot snapshot;
    // Five seconds is well inside the 30 s limit, so the quiet inputs raise no "stale" issue.
    snapshot.lastScan = now.advanced(-5);
    // The third key starts with "cursor:" and is not counted on the Codex line, which is why the
    // quiet line reads "Watching 2 chats" and not 3.
    snapshot.chats = std::vector<CodexThreadState>{
        {.id = ConversationRef::fromKey("019a0000-0000-7000-8000-000000000001")},
        {.id = ConversationRef::fromKey("019a0000-0000-7000-8000-000000000002")},
        {.id = ConversationRef::fromKey("cursor:desktop:ab01:6f9619ff-8b86-d011-b42d-00cf4fc964ff")}};
    inputs.snapshot = snapshot;
    return inputs;
}

// Whether submittedAt is set is what separates a send made from here from an imported record in
// the same state; several cases below differ in nothing else.
ContinuationAction actionIn(ContinuationState state, bool submitted) {
    ContinuationAction action = samples::action("019a0000-0000-7000-8000-000000000001");
    action.state = state;
    if (submitted)
        action.submittedAt = now.advanced(-2);
    return action;
}

CursorSnapshot qualifiedCursor() {
    CursorSnapshot cursor;
    cursor.accountID = "user-1";
    cursor.hooks = {true, "Hooks installed"};
    cursor.desktopApprovals = AgentCapability{true, "Qualified"};
    cursor.lastScan = now;
    cursor.chats = {CodexThreadState{
                        .id = ConversationRef::fromKey("cursor:cli:0a:6f9619ff-8b86-d011-b42d-00cf4fc96401")},
                    CodexThreadState{.id = ConversationRef::fromKey(
                                         "cursor:cli:0a:6f9619ff-8b86-d011-b42d-00cf4fc96402")}};
    // With one of the two chats not known, the Cursor line counts a single chat and reads "1 local
    // chat".
    cursor.chats[1].known = false;
    return cursor;
}

// The order of the issues is kept, so comparing these ids checks the order of the cards as well as
// their presence.
std::vector<std::string> idsOf(const DashboardPresentation& presentation) {
    std::vector<std::string> ids;
    for (const DashboardIssue& issue : presentation.issues)
        ids.push_back(issue.id);
    return ids;
}

// The presentation of the quiet inputs after a change: the state, the issues and the three lines.
struct PresentationCase {
    // The three lines default to what the quiet inputs give, so a case states only those that
    // change. They are positional: to state the Cursor line, a case must repeat the two before it.
    std::string name;
    std::function<void(Given&)> change;
    DashboardState state;
    std::vector<std::string> issues;
    std::string codex = "Watching 2 chats";
    std::string claude = "Local terminals";
    std::string cursor = "Off";
};

void expectPresentations(const std::vector<PresentationCase>& cases) {
    for (const auto& c : cases) {
        // Each case starts from new inputs, so no change leaks into the next one.
        Given inputs = quietInputs();
        c.change(inputs);
        const DashboardPresentation presentation = DashboardPresentation::make(inputs.read());
        // The second read passes no summary. Equal results show that the fallback follows the same
        // rules as the summary the caller supplies.
        EXPECT_EQ(DashboardPresentation::make(inputs.read(false)), presentation)
            << c.name << ": the summary worked out from the snapshot";
        EXPECT_EQ(presentation.state, c.state) << c.name << ": " << rawValue(presentation.state);
        EXPECT_THAT(idsOf(presentation), ElementsAreArray(c.issues)) << c.name;
        EXPECT_EQ(presentation.codex, c.codex) << c.name;
        EXPECT_EQ(presentation.claude, c.claude) << c.name;
        EXPECT_EQ(presentation.cursor, c.cursor) << c.name;
    }
}

TEST(DashboardPresentation, StateLinesAndIssues) {
    expectPresentations({
        {"quiet and connected", [](Given&) {}, DashboardState::ready, {}},
        {"monitor issue with continuation off",
         [](Given& in) {
             // With continuation off, neither the monitor's issue nor the 300 s old scan counts.
             // Claude's hooks are still on, so the dashboard is ready and not off.
             in.monitorIssue = "Codex is unreachable";
             in.settings.codexContinuationEnabled = false;
             in.snapshot->lastScan = now.advanced(-300);
         },
         DashboardState::ready,
         {},
         "Off"},
        {"monitor issue with continuation on: no staleness test",
         [](Given& in) {
             // Both faults are present, yet only "codex" is listed: a monitor issue takes the
             // place of the staleness check, so one broken connection does not show two cards.
             in.monitorIssue = "Codex is unreachable";
             in.snapshot->lastScan = now.advanced(-300);
         },
         DashboardState::attention,
         {"codex"},
         "Needs attention"},
        {"a scan exactly 30 s old",
         [](Given& in) { in.snapshot->lastScan = now.advanced(-30); },
         DashboardState::ready,
         {}},
        {"a scan 30.001 s old",
         [](Given& in) { in.snapshot->lastScan = now.advanced(-30.001); },
         DashboardState::attention,
         {"stale"},
         "Needs attention"},
        {"an old scan while paused",
         [](Given& in) {
             // While paused, an old scan is not reported. The Cursor line keeps "Off" because
             // approvals there are not switched on.
             in.snapshot->lastScan = now.advanced(-300);
             in.paused = true;
         },
         DashboardState::paused,
         {},
         "Paused",
         "Paused"},
        {"an old scan while stopping",
         [](Given& in) {
             // Stopping also silences the staleness check, but unlike a pause it leaves the
             // product lines as they were.
             in.snapshot->lastScan = now.advanced(-300);
             in.stopping = true;
         },
         DashboardState::stopping,
         {}},
        {"an old scan while not connected",
         [](Given& in) {
             // Before the connection is up, an old scan means only that no new one has arrived, so
             // the state is starting and no issue is listed.
             in.snapshot->lastScan = now.advanced(-300);
             in.connected = false;
         },
         DashboardState::starting,
         {},
         "Connecting\u2026"},
        {"one Codex chat watched: the singular",
         [](Given& in) { in.snapshot->chats->erase(in.snapshot->chats->begin()); },
         DashboardState::ready,
         {},
         "Watching 1 chat"},
        {"connected without a snapshot",
         [](Given& in) { in.snapshot.reset(); },
         DashboardState::starting,
         {},
         "Finding chats\u2026"},
        {"several unconfirmed sends and one imported uncertain record",
         [](Given& in) {
             // Two submitted sends share a single "delivery" issue. The third record has no
             // submission time and adds nothing, as the next case shows on its own.
             in.snapshot->actions = {actionIn(ContinuationState::uncertain, true),
                                     actionIn(ContinuationState::uncertain, true),
                                     actionIn(ContinuationState::uncertain, false)};
         },
         DashboardState::attention,
         {"delivery"}},
        {"only an imported uncertain record",
         [](Given& in) { in.snapshot->actions = {actionIn(ContinuationState::uncertain, false)}; },
         DashboardState::ready,
         {}},
        {"a send awaiting its turn",
         [](Given& in) { in.snapshot->actions = {actionIn(ContinuationState::queued, true)}; },
         DashboardState::working,
         {}},
        {"a scheduled send",
         [](Given& in) { in.snapshot->actions = {actionIn(ContinuationState::pending, false)}; },
         DashboardState::waiting,
         {}},
        {"desktop unavailable with everything qualified",
         [](Given& in) {
             // The desktop approvals are qualified here, so the missing desktop gets its own id,
             // "cursor-desktop", and not the general "cursor" of the setup problems.
             in.settings.cursorApprovalsEnabled = true;
             in.snapshot->cursor = qualifiedCursor();
             in.snapshot->desktopAvailable = false;
         },
         DashboardState::attention,
         {"cursor-desktop"},
         "Watching 2 chats",
         "Local terminals",
         "Desktop unavailable"},
        {"Cursor qualified: its known chats",
         [](Given& in) {
             in.settings.cursorApprovalsEnabled = true;
             in.snapshot->cursor = qualifiedCursor();
         },
         DashboardState::ready,
         {},
         "Watching 2 chats",
         "Local terminals",
         "1 local chat"},
        {"Cursor hooks missing, one Cursor countdown and one prompt waiting",
         [](Given& in) {
             // On the line a countdown wins over both a waiting prompt and an issue. The state
             // still follows the issue, so it reads attention beside "1 approval countdown".
             in.settings.cursorApprovalsEnabled = true;
             in.snapshot->cursor = qualifiedCursor();
             in.snapshot->cursor->hooks = {false, "Install Cursor hooks from Settings"};
             in.cursorCounting = 1;
             in.cursorWaiting = 1;
         },
         DashboardState::attention,
         {"cursor"},
         "Watching 2 chats",
         "Local terminals",
         "1 approval countdown"},
        {"a Cursor prompt waiting beside a Cursor issue",
         [](Given& in) {
             // With no countdown running, the waiting prompt is next in rank and hides the setup
             // problem on the line, while the issue stays listed.
             in.settings.cursorApprovalsEnabled = true;
             in.snapshot->cursor = qualifiedCursor();
             in.snapshot->cursor->desktopApprovals.reset();
             in.cursorWaiting = 1;
         },
         DashboardState::attention,
         {"cursor"},
         "Watching 2 chats",
         "Local terminals",
         "Waiting for you"},
        {"Cursor approvals off: no Cursor issue",
         [](Given& in) {
             // The same unavailable desktop gave "cursor-desktop" above; with Cursor approvals off
             // it gives nothing.
             in.snapshot->cursor = qualifiedCursor();
             in.snapshot->desktopAvailable = false;
         },
         DashboardState::ready,
         {}},
        {"two source problems and one Claude countdown",
         [](Given& in) {
             // The ids take their number from the problem's place in the list, giving claude-0 and
             // claude-1, and the running script adds its card after them. The line still shows the
             // countdown, not the problems.
             in.sourceProblems = {{SourceID::iTermScreens, "Screen reading needs permission"},
                                  {SourceID::hooks, "Hooks degraded"}};
             in.claudeCounting = 1;
             in.scriptRunning = true;
         },
         DashboardState::attention,
         {"claude-0", "claude-1", "old-script"},
         "Watching 2 chats",
         "1 approval countdown"},
        {"source problems without Claude prompts or activity",
         [](Given& in) {
             // The same kind of problem is dropped here because no Claude prompt is counting and
             // there is no Claude activity for it to affect.
             in.sourceProblems = {{SourceID::iTermScreens, "Screen reading needs permission"}};
         },
         DashboardState::ready,
         {}},
        {"Claude countdowns while an issue is open",
         [](Given& in) {
             // An open issue outranks countdowns in the state, but each line follows its own
             // product: Codex needs attention while Claude shows its three countdowns.
             in.claudeCounting = 3;
             in.snapshot->lastScan = now.advanced(-31);
         },
         DashboardState::attention,
         {"stale"},
         "Needs attention",
         "3 approval countdowns"},
        // Paused, nothing is answered: every product that is on says so, over what it would do,
        // as Activity records each prompt left for the user; one switched off still reads "Off".
        {"paused over an open issue",
         [](Given& in) {
             // The waiting prompt does not reach the Claude line, because a pause covers whatever
             // that product would otherwise say.
             in.paused = true;
             in.claudeWaiting = 1;
         },
         DashboardState::paused,
         {},
         "Paused",
         "Paused"},
        {"paused with Cursor on and its prompts counting",
         [](Given& in) {
             // Unpaused, one Cursor countdown would read "1 approval countdown"; the pause
             // replaces it on that line and keeps it out of the state.
             in.paused = true;
             in.settings.cursorApprovalsEnabled = true;
             in.snapshot->cursor = qualifiedCursor();
             in.cursorCounting = 1;
             in.claudeActivity = true;
         },
         DashboardState::paused,
         {},
         "Paused",
         "Paused",
         "Paused"},
        {"paused with Codex's monitor failing and Claude off",
         [](Given& in) {
             // A failing monitor is still listed during a pause, unlike an old scan, and its line
             // says so instead of "Paused". The overall state stays paused.
             in.paused = true;
             in.monitorIssue = "Codex is unreachable";
             in.settings.hooksEnabled = false;
         },
         DashboardState::paused,
         {"codex"},
         "Needs attention",
         "Off"},
        {"nothing enabled",
         [](Given& in) {
             // The state is off only because no source at all remains; the inputs are still
             // connected and hold a snapshot.
             in.settings = settingsWith(false, false, false, false);
             in.snapshot->chats.reset();
         },
         DashboardState::off,
         {},
         "Off",
         "Off"},
        {"screens and hooks",
         [](Given& in) { in.settings.iTermScreensEnabled = true; },
         DashboardState::ready,
         {},
         "Watching 2 chats",
         "Local + SSH"},
        {"screens only",
         [](Given& in) {
             // Screens reach iTerm2 and SSH sessions but not other local terminals, so the line
             // differs from the "Local + SSH" of the case before.
             in.settings.iTermScreensEnabled = true;
             in.settings.hooksEnabled = false;
         },
         DashboardState::ready,
         {},
         "Watching 2 chats",
         "iTerm2 + SSH"},
    });
}

// Where iTerm2's sessions and Cursor's desktop window cannot be read, their settings cover
// nothing; and wherever Claude Code's settings do not hold the hook, the hook covers nothing yet.
TEST(DashboardPresentation, OnlyWhatCanRunCountsAndAMissingHookIsPointedTo) {
    using State = ClaudeHookInstaller::State;
    // The cases capture this by reference. That holds because they run inside expectPresentations,
    // before this function returns.
    const PlatformReach linuxReach{
        .terminalScreens = false, .desktopControls = false, .codexDesktopApp = false};
    const std::string watching = "Watching 2 chats";
    expectPresentations({
        {"screens and hooks here",
         [&](Given& in) {
             // Where screens can be read, these settings gave "Local + SSH"; without them only the
             // hook's part of the coverage is left.
             in.reach = linuxReach;
             in.settings.iTermScreensEnabled = true;
         },
         DashboardState::ready,
         {},
         watching,
         "Local terminals"},
        {"screens alone here cover nothing",
         [&](Given& in) {
             // The one setting switched on cannot run here, so it counts as off and the whole
             // dashboard reads off.
             in.reach = linuxReach;
             in.settings = settingsWith(true, false, false, false);
         },
         DashboardState::off,
         {},
         "Off",
         "Off"},
        {"the hook not yet installed",
         [](Given& in) { in.claudeHook = State::notInstalled; },
         DashboardState::attention,
         {"claude-hook"},
         watching,
         "Hook not set up"},
        {"the hook not yet installed, paused: the card stays",
         [](Given& in) {
             // A missing hook is a setup step the user can take at any time, so its card stays
             // through the pause while the line and the state read paused.
             in.claudeHook = State::notInstalled;
             in.paused = true;
         },
         DashboardState::paused,
         {"claude-hook"},
         "Paused",
         "Paused"},
        {"an outdated hook, with the screens still read",
         [](Given& in) {
             // An outdated hook covers nothing, just like a missing one. The screens still do, so
             // the line drops from "Local + SSH" to what they reach alone.
             in.claudeHook = State::outdated;
             in.settings.iTermScreensEnabled = true;
         },
         DashboardState::attention,
         {"claude-hook"},
         watching,
         "iTerm2 + SSH"},
        {"the hook switched off: nothing to install",
         [](Given& in) {
             // With hooks switched off, the missing hook is not a problem to report; Codex alone
             // keeps the dashboard ready.
             in.claudeHook = State::notInstalled;
             in.settings.hooksEnabled = false;
         },
         DashboardState::ready,
         {},
         watching,
         "Off"},
        {"a source whose road is missing here has nothing to set up",
         [&](Given& in) {
             // Of the three problems only the hooks one can matter here. The numbering follows the
             // filter, so it becomes claude-0 although it stands second in the input.
             in.reach = linuxReach;
             // Recorded activity is enough to make source problems count, even with no prompt
             // counting or waiting.
             in.claudeActivity = true;
             in.sourceProblems = {{SourceID::cursorDesktop,
                                   "Cursor's desktop window cannot be read or its Run buttons pressed"},
                                  {SourceID::hooks, "Hooks degraded"},
                                  {SourceID::iTermScreens, "Screen reading needs permission"}};
         },
         DashboardState::attention,
         {"claude-0"},
         watching,
         "Local terminals"},
        {"Cursor's hooks ready and no desktop window to set up",
         [&](Given& in) {
             // On a platform with desktop controls, missing desktop approvals raised the "cursor"
             // issue. With no desktop window to set up, ready hooks are enough.
             in.reach = linuxReach;
             in.settings.cursorApprovalsEnabled = true;
             in.snapshot->cursor = qualifiedCursor();
             in.snapshot->cursor->desktopApprovals.reset();
         },
         DashboardState::ready,
         {},
         watching,
         "Local terminals",
         "1 local chat"},
    });

    Given outdated = quietInputs();
    outdated.claudeHook = State::outdated;
    // at() throws on an empty list, so a lost issue fails the test instead of reading past the
    // end.
    const DashboardIssue issue = DashboardPresentation::make(outdated.read()).issues.at(0);
    EXPECT_EQ(issue.title, "Claude Code's hook is not set up");
    EXPECT_TRUE(issue.detail.ends_with("Local terminal coverage \u203a Repair\u2026")) << issue.detail;
    EXPECT_EQ(issue.actionTitle, "Set up Claude Code");
}

TEST(DashboardPresentation, IssueTextsAndTheWorkQueueRules) {
    Given inputs = quietInputs();
    // Four problems are raised at once to fix the order of the cards: the scan, the task storage,
    // the current task, then Cursor.
    inputs.snapshot->lastScan = now.advanced(-31);
    inputs.settings.cursorApprovalsEnabled = true;
    inputs.snapshot->cursor = qualifiedCursor();
    // Both the account and the issue text are changed, yet a single Cursor card results, and its
    // detail is the snapshot's own issue text.
    inputs.snapshot->cursor->accountID.reset();
    inputs.snapshot->cursor->issue = "Sign in to Cursor";
    WorkQueueSnapshot queue;
    queue.issue = "The journal is damaged";
    // The task card takes its title and detail from the task itself, so both must be filled in for
    // the comparison below.
    WorkItem task;
    task.title = "Tighten the importer";
    task.state = WorkState::needsReview;
    task.reason = "Check the result";
    queue.currentTask = task;
    inputs.workQueueState = queue;

    const DashboardPresentation presentation = DashboardPresentation::make(inputs.read());
    EXPECT_THAT(
        presentation.issues,
        ElementsAreArray(std::vector<DashboardIssue>{
            {"stale", "Codex status is out of date", "The last successful scan was more than 30 seconds ago.",
             DashboardRoute::advanced, "Review"},
            {"storage", "Task storage needs attention", "The journal is damaged", DashboardRoute::tasks,
             "Review"},
            {"task", "Tighten the importer", "Check the result", DashboardRoute::tasks, "Review"},
            {"cursor", "Setup required for Cursor", "Sign in to Cursor", DashboardRoute::advanced,
             "Set up Cursor"},
        }));

    // An enabled queue alone keeps the monitor's issue and makes the dashboard ready.
    Given quiet;
    // Everything else is off and there is no snapshot, so the enabled queue is the sole reason the
    // monitor's issue is kept; with continuation off and no queue it was ignored above.
    quiet.settings = settingsWith(false, false, false, false);
    quiet.monitorIssue = "Codex is unreachable";
    quiet.workQueueState = WorkQueueSnapshot{};
    quiet.workQueueState->configuration.enabled = true;
    const DashboardPresentation queueOnly = DashboardPresentation::make(quiet.read());
    EXPECT_THAT(idsOf(queueOnly), ElementsAreArray({"codex"}));
    quiet.monitorIssue.reset();
    // The inputs are not marked as connected, but with continuation off there is nothing to wait
    // for, so the state is ready and not starting.
    EXPECT_EQ(DashboardPresentation::make(quiet.read()).state, DashboardState::ready);
}

TEST(DashboardPresentation, CursorGuidance) {
    // Text is trimmed before it is matched, and text with no rule comes back trimmed. Blank text
    // gets the general hint. Matching respects case, so the row starting with a lower-case "run"
    // returns unchanged.
    const struct {
        // Some rules need the whole text: "approval setup required" followed by "now" no longer
        // matches. The permission test instead takes the number after "for" into its sentence, so
        // "for  3.1  " yields "Cursor 3.1".
        std::string detail;
        std::string shown;
    } cases[] = {
        {" \n \n", "Check this item in Advanced."},
        {"Included usage is older than 60 seconds",
         "Usage is more than a minute old. Refresh Plan & Usage before the next turn."},
        {"Run a bounded desktop permission test for 3.30.8",
         "Cursor 3.30.8 still needs one reviewed Run check before shell commands can be approved."},
        {"Run a bounded desktop permission test",
         "Cursor test still needs one reviewed Run check before shell commands can be approved."},
        {"Run a bounded desktop permission test for  3.1  ",
         "Cursor 3.1 still needs one reviewed Run check before shell commands can be approved."},
        {"run a bounded desktop permission test for 3.1", "run a bounded desktop permission test for 3.1"},
        {"Cursor Desktop version changed to 3.2",
         "Cursor updated. Run approval watches this version until its check is finished."},
        {"  Cursor Desktop approval setup required\n",
         "Finish the Cursor Run setup check before approval assistance can start."},
        {"Cursor Desktop approval setup required now", "Cursor Desktop approval setup required now"},
        {"Send a bounded desktop delivery test",
         "Delivery on this Cursor version still needs one reviewed message."},
        {"Local desktop delivery needs qualification",
         "Delivery on this Cursor version still needs one reviewed message."},
        {"Cursor Desktop needs qualification",
         "Delivery on this Cursor version still needs one reviewed message."},
        {"Needs an unlocked desktop", "Return to your user session and unlock it. Current work is kept."},
        {"The desktop is locked", "Return to your user session and unlock it. Current work is kept."},
        {"Native usage refresh waits while Cursor is in use",
         "Leave Cursor for a moment so Plan & Usage can refresh."},
        {"Cursor did not provide a new native usage fetch",
         "Plan & Usage opened, but Cursor did not publish a newer usage reading."},
        {"  Something else  ", "Something else"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DashboardPresentation::cursorGuidance(c.detail), c.shown) << c.detail;
}

TEST(DashboardPresentation, DeliveryLabels) {
    // Queued and uncertain each appear twice because their label depends on the submission time as
    // well as the state; without one, they are described as imported records.
    const struct {
        ContinuationState state;
        bool submitted;
        std::string label;
    } cases[] = {
        {ContinuationState::pending, false, "Scheduled"},
        {ContinuationState::waiting, false, "Scheduled"},
        {ContinuationState::dispatching, true, "Sending"},
        {ContinuationState::queued, false, "Imported queue record"},
        {ContinuationState::queued, true, "Sent \u00b7 waiting for turn"},
        {ContinuationState::resumed, true, "Turn started"},
        {ContinuationState::cancelled, false, "Cancelled"},
        {ContinuationState::superseded, false, "Replaced by later activity"},
        {ContinuationState::uncertain, false, "Imported uncertain record"},
        {ContinuationState::uncertain, true, "Start not confirmed"},
    };
    for (const auto& c : cases) {
        const ContinuationAction action = actionIn(c.state, c.submitted);
        EXPECT_EQ(DashboardPresentation::deliveryLabel(action), c.label) << c.label;
        // Awaiting a turn needs both a submission time and a state of dispatching or queued. A
        // resumed action was submitted too, but its turn has begun, so it is not awaiting one.
        EXPECT_EQ(ContinuationViews::isAwaitingTurn(action),
                  c.submitted &&
                      (c.state == ContinuationState::dispatching || c.state == ContinuationState::queued))
            << c.label;
    }
}

WorkAllowance allowanceOf(std::optional<std::string> account, double age,
                          std::vector<WorkAllowanceWindow> windows) {
    WorkAllowance allowance;
    // The age is subtracted: 10 means observed ten seconds ago, and -2 means two seconds ahead of
    // now, as when two clocks disagree.
    allowance.observedAt = now.advanced(-age);
    allowance.subscription = true;
    allowance.accountID = std::move(account);
    allowance.windows = std::move(windows);
    return allowance;
}

// The name and the 300 minutes match the cap in summaryWith, so that cap applies to this window. A
// resetsIn of 0 puts the reset exactly at now.
WorkAllowanceWindow window(double usedPercent, double resetsIn = 3600) {
    return WorkAllowanceWindow{.name = "codex",
                               .usedPercent = usedPercent,
                               .resetsAt = now.advanced(resetsIn),
                               .durationMinutes = 300};
}

AccountSummary summaryWith(std::vector<WorkAllowance> allowances, double capPercent = 90) {
    AccountSummary summary;
    summary.id = "codex:user-1";
    summary.verified = true;
    summary.budget.includedOnlyConfirmed = true;
    // One cap for the pool and duration that window() uses. It is 90 percent unless a case sets
    // it, so 40 percent used is under it and 100 is over.
    summary.budget.caps = {AllowanceCap{.pool = "codex", .durationMinutes = 300, .percent = capPercent}};
    for (WorkAllowance& allowance : allowances) {
        ExecutionConnection connection;
        // Every observation is stamped now, so only the age of the allowance inside it can make
        // the evidence old.
        connection.observation = AccountObservation{.accountID = platform::randomUuid(),
                                                    .allowance = std::move(allowance),
                                                    .capability = {},
                                                    .observedAt = now};
        // The connections keep the order of the allowances, which decides the case of two equally
        // recent ones.
        summary.connections.push_back(std::move(connection));
    }
    return summary;
}

TEST(DashboardPresentation, AccountUsageStates) {
    AccountContext context;
    // Only allowances observed for this native account count, so "user-2" or no account at all
    // leaves no evidence to judge by.
    context.nativeAccountID = "user-1";
    // Every ordered comparison with NaN is false, so a check that only rejects values below 0 or
    // above 100 would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::string name;
        // The limits are tried from both sides: 60 s old is fresh and 60.5 s is not, while 0.5 s
        // ahead is accepted and 2 s is not. Usage equal to the cap, such as 99.9 under 99.9,
        // already counts as reached. Figures outside 0 to 100 are waited out and never read as a
        // limit.
        AccountSummary summary;
        AccountUsageState state;
    } cases[] = {
        {"fresh and under every cap", summaryWith({allowanceOf("user-1", 10, {window(40)})}),
         AccountUsageState::current},
        {"60 s old", summaryWith({allowanceOf("user-1", 60, {window(40)})}), AccountUsageState::current},
        {"60.5 s old", summaryWith({allowanceOf("user-1", 60.5, {window(40)})}),
         AccountUsageState::waitingForFreshUsage},
        {"0.5 s ahead", summaryWith({allowanceOf("user-1", -0.5, {window(40)})}), AccountUsageState::current},
        {"2 s ahead", summaryWith({allowanceOf("user-1", -2, {window(40)})}),
         AccountUsageState::waitingForFreshUsage},
        {"the newer allowance decides",
         summaryWith({allowanceOf("user-1", 30, {window(100)}), allowanceOf("user-1", 5, {window(40)})}),
         AccountUsageState::current},
        {"on equal times the first listed decides",
         summaryWith({allowanceOf("user-1", 5, {window(100)}), allowanceOf("user-1", 5, {window(40)})}),
         AccountUsageState::limitReached},
        {"another native account and none are ignored",
         summaryWith({allowanceOf("user-2", 5, {window(40)}), allowanceOf(std::nullopt, 5, {window(40)})}),
         AccountUsageState::waitingForFreshUsage},
        {"100 %", summaryWith({allowanceOf("user-1", 5, {window(100)})}, 100),
         AccountUsageState::limitReached},
        {"99.9 % under a 99.9 cap", summaryWith({allowanceOf("user-1", 5, {window(99.9)})}, 99.9),
         AccountUsageState::limitReached},
        {"above 100 %", summaryWith({allowanceOf("user-1", 5, {window(100.5)})}),
         AccountUsageState::waitingForFreshUsage},
        {"below 0 %", summaryWith({allowanceOf("user-1", 5, {window(-1)})}),
         AccountUsageState::waitingForFreshUsage},
        {"not a number", summaryWith({allowanceOf("user-1", 5, {window(nan)})}),
         AccountUsageState::waitingForFreshUsage},
        {"a reset equal to now", summaryWith({allowanceOf("user-1", 5, {window(40, 0)})}),
         AccountUsageState::waitingForFreshUsage},
        {"a cap that matches no window",
         summaryWith({allowanceOf("user-1", 5,
                                  {WorkAllowanceWindow{
                                      .name = "other",
                                      .usedPercent = 100,
                                      .resetsAt = now.advanced(60),
                                  }})}),
         AccountUsageState::waitingForFreshUsage},
        {"no windows", summaryWith({allowanceOf("user-1", 5, {})}), AccountUsageState::waitingForFreshUsage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DashboardPresentation::accountUsageState(c.summary, context, now), c.state) << c.name;

    const AccountSummary fresh = summaryWith({allowanceOf("user-1", 10, {window(40)})});
    // The usage is fresh and under its cap, so the missing context alone calls for setup. The next
    // two checks likewise each spoil one thing in a copy of the same summary.
    EXPECT_EQ(DashboardPresentation::accountUsageState(fresh, std::nullopt, now),
              AccountUsageState::setupRequired);
    AccountSummary uncapped = fresh;
    uncapped.budget.caps.clear();
    EXPECT_EQ(DashboardPresentation::accountUsageState(uncapped, context, now),
              AccountUsageState::setupRequired);
    AccountSummary conflicting = fresh;
    conflicting.policyConflict = true;
    EXPECT_EQ(DashboardPresentation::accountUsageState(conflicting, context, now),
              AccountUsageState::setupRequired);
    AccountSummary ineligible = summaryWith({allowanceOf("user-1", 10, {window(40)})});
    // An ineligible model is a matter of evidence, not of setup, so the state waits for fresh
    // usage. Index 0 exists because summaryWith makes one connection per allowance.
    ineligible.connections[0].observation->allowance->includedModelEligible = false;
    EXPECT_EQ(DashboardPresentation::accountUsageState(ineligible, context, now),
              AccountUsageState::waitingForFreshUsage);
    EXPECT_EQ(displayText(AccountUsageState::limitReached), "Allowance limit reached");
}

TEST(DashboardPresentation, TheNextMomentTheTimeAloneChangesTheUsageStateOrTheScanStatus) {
    AccountContext context;
    context.nativeAccountID = "user-1";
    // Evidence lasts 60 s, so at 10 s old it changes in 50. Evidence 5 s ahead becomes usable
    // within 1 s of its time, so in 4. A window resetting in 20 s comes before the 50. Evidence
    // already 70 s old leaves only its window's reset, 3600 s away.
    const struct {
        std::string name;
        AccountSummary summary;
        std::optional<double> changesIn;
    } cases[] = {
        {"fresh evidence grows stale after a minute", summaryWith({allowanceOf("user-1", 10, {window(40)})}),
         50},
        {"evidence from ahead becomes fresh a second before it",
         summaryWith({allowanceOf("user-1", -5, {window(40)})}), 4},
        {"a window resets before the evidence grows stale",
         summaryWith({allowanceOf("user-1", 10, {window(40, 20)})}), 20},
        {"stale evidence waits for its window's reset",
         summaryWith({allowanceOf("user-1", 70, {window(40)})}), 3600},
        {"evidence of another account never changes", summaryWith({allowanceOf("user-2", 10, {window(40)})}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Date> next = DashboardPresentation::accountUsageChange(c.summary, context, now);
        EXPECT_EQ(next, c.changesIn ? std::optional(now.advanced(*c.changesIn)) : std::nullopt) << c.name;
        // With no change foretold there is no moment to step back from, and reading the empty
        // optional below would be undefined.
        if (!next)
            continue;
        // Up to the moment the state stays; the moment itself is the first that may differ.
        const AccountUsageState before = DashboardPresentation::accountUsageState(c.summary, context, now);
        // A hundredth of a second before the moment the state must still be today's; a later one
        // would mean that a change had been missed in between.
        EXPECT_EQ(DashboardPresentation::accountUsageState(c.summary, context, next->advanced(-0.01)), before)
            << c.name;
    }
    EXPECT_EQ(DashboardPresentation::accountUsageChange(
                  summaryWith({allowanceOf("user-1", 10, {window(40)})}), std::nullopt, now),
              std::nullopt);

    // Built from the defaults and not from quietInputs(), so the age of the scan is the only thing
    // here that time can change.
    Given inputs;
    inputs.connected = true;
    inputs.now = now;
    inputs.settings.codexContinuationEnabled = true;
    EXPECT_EQ(DashboardPresentation::nextChange(inputs.read()), std::nullopt) << "no snapshot";
    inputs.snapshot = WorkerSnapshot{};
    inputs.snapshot->lastScan = now.advanced(-10);
    // The scan is 10 s old and may reach 30, so the change is due in 20 s.
    ASSERT_EQ(DashboardPresentation::nextChange(inputs.read()), now.advanced(20));
    EXPECT_TRUE(DashboardPresentation::make(inputs.read()).issues.empty());
    // At exactly 20 s the scan is 30 s old and still accepted, so the check moves a millisecond
    // past it, to 30.001.
    inputs.now = now.advanced(20.001);
    EXPECT_FALSE(DashboardPresentation::make(inputs.read()).issues.empty())
        << "the scan is out of date just after";
    // Once the scan is out of date, time alone alters nothing more, so a caller waiting on this
    // value has nothing left to wait for.
    EXPECT_EQ(DashboardPresentation::nextChange(inputs.read()), std::nullopt) << "and stays so";
}

TEST(DashboardPresentation, RoutesAndStatesParseOnlyTheirRawValues) {
    // Each listed route must survive the trip to its raw value and back, so two routes sharing a
    // raw value would fail here.
    for (const DashboardRoute route : allDashboardRoutes)
        EXPECT_EQ(dashboardRoute(rawValue(route)), route);
    // The sidebar title is separate from the raw value: the settings page is shown as "General",
    // so a title must not be used to parse a route.
    EXPECT_EQ(sidebarTitle(DashboardRoute::settings), "General");
    EXPECT_EQ(sidebarSymbol(DashboardRoute::accounts).text(), "person.2");
    // Parsing is exact, capitals included, and text that does not match gives nullopt, not a
    // default page.
    EXPECT_EQ(dashboardRoute("Overview"), std::nullopt);
    EXPECT_EQ(dashboardState("Needs attention"), DashboardState::attention);
    EXPECT_EQ(dashboardState("needs attention"), std::nullopt);
    // The raw values of the states are phrases, not the enumerator names, so rewording one also
    // changes what dashboardState() accepts.
    EXPECT_EQ(rawValue(DashboardState::off), "Automation off");
}

} // namespace
} // namespace corvane::dashboardPresentationTests
