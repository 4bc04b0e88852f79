/*
 * Checks the values shown on the overview page, worked out from prompts, activities and a worker
 * snapshot without creating a widget. Several tests fill a Built, call its make() and compare the
 * OverviewContent that comes back; others set fields of an empty OverviewContent or call its
 * static text functions directly. Moments are passed in as values, so a test decides itself how
 * far away a deadline is. The ActivityFilter and VersionText suites at the end stand apart and
 * share just the activity helper with the rest.
 */
#include "app/presentation/ActivityFilter.hpp"
#include "app/presentation/OverviewContent.hpp"
#include "app/presentation/SecondsLeft.hpp"
#include "app/presentation/VersionText.hpp"
#include "domain/approval/PromptFamily.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "domain/core/Date.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationState.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/app/PromptFixtures.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::overviewContentTests {
namespace {

// This key is taken for a Cursor chat, while a plain key such as "codex-thread" is taken for a
// Codex one. actionIn sets no product, so the key alone decides which product's rules an action
// falls under.
const std::string cursorThread = "cursor:desktop:ab01:6f9619ff-8b86-d011-b42d-00cf4fc964ff";

// Starts from the sample action and replaces what the tests tell apart. Both optional arguments
// are assigned even when empty: without a failureID the action is a message the user scheduled,
// with one it is a retry, and without submittedAt a queued action does not count as sent. The name
// stays as in the sample, which the "Untitled Codex chat" expectation relies on.
ContinuationAction actionIn(std::string thread, ContinuationState state,
                            std::optional<std::string> failureID = {}, std::optional<Date> submittedAt = {}) {
    ContinuationAction action = samples::action(std::move(thread));
    action.id = platform::randomUuid();
    action.state = state;
    action.failureID = std::move(failureID);
    action.submittedAt = submittedAt;
    return action;
}

// All entries get the same date, so the order a test sees comes from the order of its list and not
// from the dates.
UnifiedActivity activity(std::string id, UnifiedActivity::Source source, std::string title,
                         std::string outcome, std::string detail = "") {
    return UnifiedActivity{.id = std::move(id),
                           .source = source,
                           .title = std::move(title),
                           .outcome = std::move(outcome),
                           .date = Date{500},
                           .timeLabel = "Recorded",
                           .detail = std::move(detail)};
}

// Holds the inputs of OverviewContent::make between calls. make() reads the fields as they are at
// that moment, so a test can change one, such as paused or the snapshot, and build again to see
// what follows from that change alone.
struct Built {
    std::optional<WorkerSnapshot> snapshot;
    std::vector<LivePrompt> counting;
    std::vector<LivePrompt> needsYou;
    std::vector<UnifiedActivity> activity;
    AppSettings settings;
    bool paused = false;
    Date now{};

    // The presentation is left empty, so nothing a test finds in the content can come from there.
    // Designated initializers must follow the order in which the members are declared; a new input
    // has to be put in at its declared place or this does not compile.
    OverviewContent make() const {
        return OverviewContent::make({.presentation = {},
                                      .snapshot = snapshot,
                                      .counting = counting,
                                      .needsYou = needsYou,
                                      .activity = activity,
                                      .paused = paused,
                                      .settings = settings,
                                      .now = now});
    }
};

TEST(OverviewContent, GathersCountdownsHeldPromptsTheNewestThreeActivitiesAndTheSentActions) {
    Built built;
    // The fixture prompt counts as Claude Code's unless told otherwise, so the agent is changed
    // here to see both names at the start of a countdown title.
    AgentPrompt codex = testing::hookPrompt("p2", PromptFamily::command, "Bash: make");
    codex.agent = Agent::codex;
    // The command has three lines and the title shows the first, which leaves two: the card says
    // "+2 more lines". The other prompt has no whole command, so its expected countdown leaves
    // both of those texts at their defaults.
    codex.wholeCommand = WholeCommand{.text = "make\nmake test\nmake install", .moreLines = 2};
    built.counting = {
        testing::livePrompt(testing::hookPrompt("p1"), promptPhase::Counting{testing::readingAt(Date{30})},
                            Date{1}),
        testing::livePrompt(codex, promptPhase::Counting{testing::readingAt(Date{40})}, Date{1})};
    // ESC followed by [8m is the terminal sequence for concealed text. The held line must show the
    // control character as visible text and keep what follows it.
    built.needsYou = {
        testing::livePrompt(testing::hookPrompt("p3", PromptFamily::command, "Trust this folder?\x1b[8m"),
                            promptPhase::Held{}, Date{1})};
    // One activity more than the page shows: a0 to a3 go in, a0 to a2 come out. The dates are
    // equal, so the first three of the list are taken as the newest.
    for (int index = 0; index < 4; ++index)
        built.activity.push_back(
            activity("a" + std::to_string(index), UnifiedActivity::Source::claude, "t", "o"));
    // The snapshot has to exist before its actions are assigned below, since an empty optional may
    // not be dereferenced.
    built.snapshot = WorkerSnapshot{};
    // One action for each way through the sorting: pending goes to the pending list, dispatching
    // and queued with a submission time go to the sent list, and queued without one goes to
    // neither.
    const ContinuationAction due = actionIn("thread-1", ContinuationState::pending);
    const ContinuationAction sending = actionIn("thread-2", ContinuationState::dispatching, {}, Date{10});
    const ContinuationAction queuedUnsubmitted = actionIn("thread-3", ContinuationState::queued);
    const ContinuationAction queued = actionIn("thread-4", ContinuationState::queued, {}, Date{11});
    built.snapshot->actions = {due, sending, queuedUnsubmitted, queued};

    const OverviewContent content = built.make();
    EXPECT_EQ(content.countdowns,
              (std::vector<DashboardCountdown>{
                  {PromptID{"p1"}, "Claude Code · Bash: ls", testing::readingAt(Date{30})},
                  {PromptID{"p2"}, "Codex · Bash: make", testing::readingAt(Date{40}), "+2 more lines",
                   "make\nmake test\nmake install"}}));
    EXPECT_EQ(content.held, std::vector<std::string>{"Trust this folder?⟨ESC⟩[8m"}); // its ESC shown
    // Stops the test here if the size is wrong, because back() on an empty vector is undefined.
    ASSERT_EQ(content.recent.size(), 3u);
    EXPECT_EQ(content.recent.back().id, "a2");
    EXPECT_EQ(content.pending, std::vector<ContinuationAction>{due});
    // A queued action that was never submitted is not waiting for its turn.
    EXPECT_EQ(content.sent, (std::vector<ContinuationAction>{sending, queued}));
    // The settings were left at their defaults, which do not turn on resuming for Cursor.
    EXPECT_FALSE(content.cursorRecoveryEnabled);

    // Without a snapshot there is nothing to resume and no routing state.
    built.snapshot.reset();
    // The prompts and activities are still there; what empties is the part read from the snapshot.
    // allowance() has to give an empty list when there is no routing state to read.
    const OverviewContent bare = built.make();
    EXPECT_TRUE(bare.pending.empty());
    EXPECT_TRUE(bare.sent.empty());
    EXPECT_FALSE(bare.runtimeRouting);
    EXPECT_TRUE(bare.allowance(samples::now).empty());
}

// A long list shows its soonest resumes and counts the rest, so that the page costs what it shows.
TEST(OverviewContent, ListsTheSoonestResumesAndCountsTheRest) {
    Built built;
    built.snapshot = WorkerSnapshot{};
    const std::size_t listed = OverviewContent::listedResumes;
    // Two more than are listed, made in the reverse of their due order. With ten listed, pending-0
    // is due at 1000 and pending-11 at 989, so the list runs from pending-11 to pending-2, and
    // pending-0 and pending-1 are the two merely counted.
    for (std::size_t n = 0; n < listed + 2; ++n) {
        ContinuationAction pending = actionIn("pending-" + std::to_string(n), ContinuationState::pending);
        pending.due = Date{static_cast<double>(1000 - n)}; // the last made is due first
        built.snapshot->actions.push_back(pending);
    }
    // These share one submission time, so the snapshot's order decides: sent-0 stays in front and
    // the last one made is the one counted.
    for (std::size_t n = 0; n < listed + 1; ++n)
        built.snapshot->actions.push_back(
            actionIn("sent-" + std::to_string(n), ContinuationState::queued, {}, Date{10}));

    const OverviewContent content = built.make();
    ASSERT_EQ(content.pending.size(), listed);
    EXPECT_EQ(content.pending.front().thread.key(), "pending-" + std::to_string(listed + 1));
    EXPECT_EQ(content.pending.back().thread.key(), "pending-2");
    EXPECT_EQ(content.morePending, 2u);
    ASSERT_EQ(content.sent.size(), listed);
    EXPECT_EQ(content.sent.front().thread.key(), "sent-0");
    EXPECT_EQ(content.moreSent, 1u);
    EXPECT_EQ(OverviewContent::moreText(2), "and 2 more");

    // Cuts off the two extra pending actions and all the sent ones, leaving exactly as many as are
    // listed. This is the boundary at which nothing may be counted as left over.
    built.snapshot->actions.resize(listed);
    EXPECT_EQ(built.make().morePending, 0u) << "a list that fits is shown whole";
}

// While paused, a pending action is held whatever it is. Otherwise only a retry, an action with a
// failureID, depends on its product's recovery setting; a message the user scheduled goes out even
// with recovery switched off.
TEST(OverviewContent, HoldsPendingActionsWhilePausedOrWhenTheirProductDoesNotResume) {
    struct Case {
        bool paused;
        bool codexRecovery;
        std::string thread;
        std::optional<std::string> failureID;
        bool held;
    };
    // The third and fourth rows differ in the failureID alone, and so do the two Cursor rows. Each
    // pair shows that the setting holds back the retry and lets the user's message pass.
    const std::vector<Case> cases{
        {true, true, "codex-thread", std::nullopt, true},
        {false, true, "codex-thread", "failure-1", false},
        {false, false, "codex-thread", "failure-1", true},
        {false, false, "codex-thread", std::nullopt, false},
        // Cursor chats never resume on their own in this release.
        {false, true, cursorThread, "failure-1", true},
        {false, true, cursorThread, std::nullopt, false},
    };
    for (const Case& test : cases) {
        // The fields are set by hand, without make(). recoveryEnabled speaks for Codex;
        // cursorRecoveryEnabled keeps its default, which is why the Cursor retry is held although
        // recoveryEnabled is true.
        OverviewContent content;
        content.paused = test.paused;
        content.recoveryEnabled = test.codexRecovery;
        EXPECT_EQ(content.isHeld(actionIn(test.thread, ContinuationState::pending, test.failureID)),
                  test.held)
            << test.thread << " paused " << test.paused << " recovery " << test.codexRecovery;
    }
}

// A held action keeps its original schedule only while that time is still to come. Once it has
// passed, as it has at once after Resume now made the moment of the press its time, the card says
// it was due; the page is drawn again when a held action's time comes.
TEST(OverviewContent, AHeldActionSaysItWasDueOnceItsTimeHasPassed) {
    const Date now{1000};
    ContinuationAction resumedNow = actionIn("codex-thread", ContinuationState::pending);
    resumedNow.due = now.advanced(-1);
    // A waiting action is treated like a pending one here: it has its place in the list and its
    // own held line.
    ContinuationAction later = actionIn("codex-thread", ContinuationState::waiting);
    later.due = now.advanced(60);
    Built built;
    built.snapshot = WorkerSnapshot{};
    // The later action is put first on purpose. The held lines come back with the overdue one in
    // front, so they follow the due times and not the snapshot's order.
    built.snapshot->actions = {later, resumedNow};
    built.paused = true;
    built.now = now;
    OverviewContent content = built.make();
    EXPECT_EQ(content.heldLines,
              (std::vector<std::string>{"Held \u00b7 was due", "Held \u00b7 original schedule"}));
    // Asked at exactly its due time, the action already counts as due. The boundary belongs to
    // "was due", which fits nextChange naming that same moment for the redraw.
    EXPECT_EQ(content.heldLine(later, later.due), "Held \u00b7 was due");
    // There is no countdown in this content, so the moment comes from the held action alone. The
    // overdue action adds nothing, as its line has already changed for the last time.
    EXPECT_EQ(content.nextChange(testing::readingAt(now)), later.due);

    built.paused = false;
    content = built.make();
    // Not held means an empty line, not a missing one: heldLines keeps one entry for each pending
    // action, so both lists can be read with the same index.
    EXPECT_EQ(content.heldLines, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(content.nextChange(testing::readingAt(now)), std::nullopt) << "nothing held waits for its time";
}

TEST(OverviewContent, TitlesChatsAndWritesCeilings) {
    ContinuationAction named = actionIn("codex-thread", ContinuationState::pending);
    named.name = "Release notes";
    EXPECT_EQ(OverviewContent::chatTitle(named), "Release notes");
    // An unnamed chat has the name every list gives it.
    EXPECT_EQ(OverviewContent::chatTitle(actionIn("codex-thread", ContinuationState::pending)),
              "Untitled Codex chat");
    EXPECT_EQ(OverviewContent::chatTitle(actionIn(cursorThread, ContinuationState::pending)),
              "Untitled Cursor chat");
    // Compares with the function other lists use for the name, so that a change of wording there
    // cannot leave the overview with a different one.
    EXPECT_EQ(OverviewContent::chatTitle(actionIn("codex-thread", ContinuationState::pending)),
              DashboardPresentation::chatName(ConversationRef::fromKey("codex-thread"), {}, {}));

    const auto cap = [](double percent, std::optional<std::int64_t> minutes) {
        return AllowanceCap{.durationMinutes = minutes, .percent = percent};
    };
    // 10080 minutes are 7 × 24 × 60, one week, and read as "weekly only". A cap without a duration
    // reads as "included", and the caps keep their order.
    EXPECT_EQ(OverviewContent::ceilingLine({.caps = {cap(80, 10080), cap(50, std::nullopt)}}, "en_US"),
              "Ceiling 80% weekly only, 50% included");
    // A 300-minute cap is worded like one without a duration; the week is what gets its own words
    // here.
    EXPECT_EQ(OverviewContent::ceilingLine({.caps = {cap(80, 300)}}, "en_US"), "Ceiling 80% included");
    // The decimal comma comes from the locale passed in, and a percentage that is not whole keeps
    // its fraction.
    EXPECT_EQ(OverviewContent::ceilingLine({.caps = {cap(12.5, 10080)}}, "de_DE"),
              "Ceiling 12,5% weekly only");
    EXPECT_EQ(OverviewContent::ceilingLine({}, "en_US"), "No ceiling set yet");
}

// An automatic retry and a message the user scheduled are cancelled under their own names, and
// the question before it says what is given up, for good.
TEST(OverviewContent, APendingActionsCancelIsNamedForWhatItIsAndAsksFirst) {
    // cancelQuestion takes neither a locale nor a time zone, so the written date depends on the
    // environment. Both guards are named locals so that they last until the end of the test.
    const testing::ScopedEnvironment locale("LC_ALL", "en_US.UTF-8");
    const testing::ScopedEnvironment zone("TZ", "UTC");
    ContinuationAction retry = actionIn("codex-thread", ContinuationState::pending, "failure-1");
    retry.name = "Refactor the importer";
    retry.due = Date::fromUnixSeconds(1'798'181'280); // 2026-12-25 06:48 UTC
    // A copy that differs in the failureID alone, so each difference in the wording below comes
    // from that field.
    ContinuationAction scheduled = retry;
    scheduled.failureID.reset();

    EXPECT_TRUE(OverviewContent::isRetry(retry));
    EXPECT_EQ(OverviewContent::cancelTitle(retry), "Cancel retry");
    EXPECT_EQ(
        OverviewContent::cancelQuestion(retry),
        (OverviewContent::CancelQuestion{
            .title = "Cancel this retry?",
            .message = "Refactor the importer \u00b7 due Dec 25, 2026, 6:48\u202fAM\nCorvane will not resume "
                       "this chat after its usage limit. Cancelling cannot be undone.",
            .action = "Cancel retry",
            .keep = "Keep retry"}));
    EXPECT_FALSE(OverviewContent::isRetry(scheduled));
    EXPECT_EQ(OverviewContent::cancelTitle(scheduled), "Cancel message");
    EXPECT_EQ(
        OverviewContent::cancelQuestion(scheduled),
        (OverviewContent::CancelQuestion{
            .title = "Cancel this scheduled message?",
            .message = "Refactor the importer \u00b7 due Dec 25, 2026, 6:48\u202fAM\nThe message is not "
                       "sent. Cancelling cannot be undone.",
            .action = "Cancel message",
            .keep = "Keep message"}));
}

// Of three accounts only the first passes both conditions: the second fails on its product, the
// third on scopeVerified. Each is wrong in one respect, so dropping either condition would add a
// row.
TEST(OverviewContent, ListsOnlyVerifiedCodexAccountsInTheAllowance) {
    RoutingSnapshot routing;
    AccountContext work = samples::account(1);
    work.name = "Work";
    work.budget.caps = {AllowanceCap{.durationMinutes = 10080, .percent = 80}};
    AccountContext cursor = samples::account(2, "acct-8");
    cursor.name = "Cursor";
    cursor.product = AgentProduct::cursor;
    AccountContext unverified = samples::account(3, "acct-9");
    unverified.name = "Unverified";
    unverified.scopeVerified = false;
    routing.accounts = {work, cursor, unverified};
    OverviewContent content;
    content.runtimeRouting = routing;

    const std::vector<OverviewAllowance> rows = content.allowance(samples::now, "en_US");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Work");
    EXPECT_EQ(rows[0].ceiling, "Ceiling 80% weekly only");
    // Only asks for some usage text, since its wording is not what this test is about.
    EXPECT_FALSE(rows[0].usage.empty());

    // Routing state is present but holds no account that qualifies, which must give no rows, just
    // as a missing state does.
    routing.accounts = {cursor, unverified};
    content.runtimeRouting = routing;
    EXPECT_TRUE(content.allowance(samples::now, "en_US").empty());
}

TEST(OverviewContent, NextChangeIsTheSoonestMomentACountdownTimerShowsASecondLess) {
    const Date now{1000};
    const ClockReading reading = testing::readingAt(now);
    OverviewContent content;
    EXPECT_EQ(content.nextChange(reading), std::nullopt) << "nothing shown depends on the time";

    // A timer shows the seconds left rounded up, so it changes when a whole number of seconds is
    // left. With 9.5 s and 3.7 s left the changes come after 0.5 s and 0.7 s, and the sooner wins.
    // With exactly 5 s left, 0:05 holds for one full second.
    const struct {
        std::vector<std::optional<Date>> deadlines;
        std::optional<Date> next;
    } cases[] = {
        {{now.advanced(4.2)}, now.advanced(0.2)}, // 0:05 until 4 s are left
        {{now.advanced(5)}, now.advanced(1)},     {{now.advanced(9.5), now.advanced(3.7)}, now.advanced(0.5)},
        {{now.advanced(0.3)}, now.advanced(0.3)}, // 0:01 until the deadline
        {{now, now.advanced(-3)}, std::nullopt},  // 0:00 stays
        {{std::nullopt}, std::nullopt},           // no timer shown
    };
    for (const auto& c : cases) {
        // The content is shared by all cases, so the countdowns of the case before have to go
        // first.
        content.countdowns.clear();
        for (const std::optional<Date>& deadline : c.deadlines)
            content.countdowns.push_back(
                {.id = PromptID{"p"},
                 .title = "t",
                 .deadline = deadline ? std::optional(testing::readingAt(*deadline)) : std::nullopt});
        EXPECT_EQ(content.nextChange(reading), c.next);
        // The lambda below dereferences each deadline. That holds because the one case without a
        // deadline expects no next change and does not get here.
        if (c.next) {
            // Before the moment every timer reads as now; at it one reads a second less.
            const auto timers = [&](Date at) {
                std::vector<std::string> texts;
                for (const DashboardCountdown& countdown : content.countdowns)
                    texts.push_back(
                        countdownTimerText(secondsLeft(*countdown.deadline, testing::readingAt(at))));
                return texts;
            };
            // Checks the moment against the timer text itself: one millisecond earlier nothing may
            // have changed, and at the moment at least one text must differ. A result too early or
            // too late by more than that fails.
            EXPECT_EQ(timers(c.next->advanced(-0.001)), timers(now));
            EXPECT_NE(timers(*c.next), timers(now));
        }
    }
}

TEST(ActivityFilter, FiltersBySourceAndSearchesTitleOutcomeAndDetailJoinedAndTheWholeCommand) {
    // The title holds the first line only, as a summary does. The remaining lines can be found
    // through wholeCommand alone.
    UnifiedActivity fourLines =
        activity("5", UnifiedActivity::Source::claude, "Bash: echo one", "Approved", "Terminal");
    fourLines.wholeCommand = "echo one\necho two\nrm -f Important-File.txt\necho done";
    const std::vector<UnifiedActivity> list{
        activity("1", UnifiedActivity::Source::claude, "Bash: make", "Approved", "Terminal"),
        activity("2", UnifiedActivity::Source::codex, "Release notes", "Sent", "Codex chat"),
        activity("3", UnifiedActivity::Source::tasks, "Build the app", "Checks passed"),
        activity("4", UnifiedActivity::Source::claude, "Edit: ÉCOLE.md", "Cancelled", "by you"),
        fourLines,
    };
    // Returns the ids in the order the filter kept them, so the expectations check that the list's
    // order is preserved too.
    const auto ids = [&](const ActivityFilter& filter) {
        std::vector<std::string> kept;
        for (const UnifiedActivity& item : filter.apply(list, "en_US"))
            kept.push_back(item.id);
        return kept;
    };
    EXPECT_EQ(ids({}), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(ids({.source = "Claude"}), (std::vector<std::string>{"1", "4", "5"}));
    // "Tasks" works as a source although it is not among the options listed at the end of this
    // test.
    EXPECT_EQ(ids({.source = "Tasks"}), (std::vector<std::string>{"3"}));
    // The end of the title and the start of the outcome, which only the joined text holds.
    EXPECT_EQ(ids({.source = "All", .search = "makeappr"}), (std::vector<std::string>{"1"}));
    // Letter case is ignored beyond ASCII as well: é finds É.
    EXPECT_EQ(ids({.source = "Claude", .search = "école"}), (std::vector<std::string>{"4"}));
    EXPECT_EQ(ids({.source = "Claude", .search = "BY YOU"}), (std::vector<std::string>{"4"}));
    // Source and search must both match. "make" is in the first entry, but that one is Claude's.
    EXPECT_EQ(ids({.source = "Codex", .search = "make"}), std::vector<std::string>{});
    // A line of the whole command that the summary leaves out, in any letter case; the command is
    // searched on its own, not joined to the detail before it.
    EXPECT_EQ(ids({.search = "important-file"}), std::vector<std::string>{"5"});
    // The search may run across a line break of the whole command: "two", the break and "rm" stand
    // next to each other there.
    EXPECT_EQ(ids({.source = "Claude", .search = "TWO\nRM"}), std::vector<std::string>{"5"});
    EXPECT_EQ(ids({.source = "Codex", .search = "important"}), std::vector<std::string>{});
    EXPECT_EQ(ids({.search = "Terminalecho"}), std::vector<std::string>{});

    EXPECT_EQ(std::vector<std::string_view>(ActivityFilter::options.begin(), ActivityFilter::options.end()),
              (std::vector<std::string_view>{"All", "Codex", "Cursor", "Claude", "Transfers", "ChatGPT"}));
    // Only one takes the singular, zero included in the plural, and large numbers get no thousands
    // separator.
    EXPECT_EQ(ActivityFilter::recordCount(0), "0 records");
    EXPECT_EQ(ActivityFilter::recordCount(1), "1 record");
    EXPECT_EQ(ActivityFilter::recordCount(12345), "12345 records");
}

// Each part is replaced on its own, so a missing build number leaves the version readable.
TEST(VersionText, ShowsAQuestionMarkForAMissingPart) {
    EXPECT_EQ(versionText("1.4", "212"), "1.4 (212)");
    EXPECT_EQ(versionText("1.4", std::nullopt), "1.4 (?)");
    EXPECT_EQ(versionText(std::nullopt, std::nullopt), "? (?)");
}

} // namespace
} // namespace corvane::overviewContentTests
