/*
 * Checks how continuation actions, answered prompts, task runs and account transfers become rows
 * of one activity feed, ordered from the newest to the oldest. Small builders make the inputs, all
 * dated at one shared instant unless a test shifts them, and the feed or a single-row function
 * turns them into rows whose source, title, outcome and times are compared. The later tests cover
 * what the rows rest on: how control characters and cut commands are shown, how a chat's name is
 * looked up, and how a source is read from its label.
 */
#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/UnifiedActivity.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/approval/ActivityEntry.hpp"
#include "domain/approval/Agent.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::unifiedActivityTests {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Source = UnifiedActivity::Source;

// A fixed date shared by the builders, so that two rows differ in time just where a test moves one
// with advanced().
const Date instant{800000000};
// Cursor's own form of key. It is treated differently from a native reference whose product is
// Cursor, as the source cases below show.
const std::string cursorKey = "cursor:cli:ab01:6f9619ff-8b86-d011-b42d-00cf4fc964ff";
const std::string codexThread = "019a0000-0000-7000-8000-000000000001";

using samples::uuid;

// The fixed reason comes back as the row's detail, which is what the continuation test compares.
ContinuationAction sent(std::string thread, ContinuationState state, Date date = instant) {
    ContinuationAction action = samples::action(std::move(thread));
    action.state = state;
    action.date = date;
    action.reason = "Reason";
    return action;
}

// Each entry gets a random id, so a test has to build the expected row id from the entry instead
// of writing it out.
ActivityEntry finished(Agent agent, ActivityEntry::Outcome outcome, Date date = instant) {
    return ActivityEntry{.id = platform::randomUuid(),
                         .date = date,
                         .agent = agent,
                         .channel = Channel::hook,
                         .label = "Terminal",
                         .summary = "npm test",
                         .family = PromptFamily::command,
                         .outcome = std::move(outcome),
                         .waited = 0};
}

std::string nativeThread(AgentProduct product) {
    return NativeSessionReference{product, AgentExecutionSurface::cli, uuid(1), uuid(2)}.key();
}

TEST(UnifiedActivity, ContinuationRowsBySource) {
    const std::vector<CodexThreadState> chats{
        {.id = ConversationRef::fromKey(codexThread), .name = "Importer"}};
    // Pending and waiting actions have not been acted on yet and give no row; the other states
    // listed do. The default title is the fallback for keys that match no chat, native references
    // and "not a key" among them. The upper-case thread still finds "Importer", because keys match
    // without regard to letter case. A native reference to Cursor is filed under Codex, unlike
    // cursorKey.
    const struct {
        std::string thread;
        ContinuationState state;
        std::optional<Source> source; // none: not in the feed
        std::string title = "Untitled Codex chat";
    } cases[] = {
        {codexThread, ContinuationState::pending, std::nullopt},
        {codexThread, ContinuationState::waiting, std::nullopt},
        {codexThread, ContinuationState::cancelled, Source::codex, "Importer"},
        {"019A0000-0000-7000-8000-000000000001", ContinuationState::superseded, Source::codex, "Importer"},
        {cursorKey, ContinuationState::resumed, Source::cursor, "Untitled Cursor chat"},
        {nativeThread(AgentProduct::cursor), ContinuationState::resumed, Source::codex},
        {nativeThread(AgentProduct::claudeCode), ContinuationState::queued, Source::claude},
        {nativeThread(AgentProduct::chatGPTChat), ContinuationState::uncertain, Source::chatGPT},
        {nativeThread(AgentProduct::chatGPTWork), ContinuationState::dispatching, Source::chatGPT},
        {"not a key", ContinuationState::resumed, Source::codex},
    };
    for (const auto& c : cases) {
        const ContinuationAction action = sent(c.thread, c.state);
        const auto rows = UnifiedActivity::feed(std::vector{action}, {}, {}, chats, std::nullopt);
        if (!c.source) {
            EXPECT_TRUE(rows.empty()) << c.thread;
            continue;
        }
        // A fatal check, since the lines below index the first row and would read past the end of
        // an empty feed.
        ASSERT_EQ(rows.size(), 1U) << c.thread;
        EXPECT_EQ(rows[0].source, *c.source) << c.thread;
        EXPECT_EQ(rows[0].title, c.title) << c.thread;
        // The prefix tells the kind of row, not its source: a continuation's id starts with
        // "codex-" even when the row is filed under Cursor, Claude or ChatGPT.
        EXPECT_EQ(rows[0].id, "codex-" + action.id.text());
        EXPECT_EQ(rows[0].outcome, DashboardPresentation::deliveryLabel(action));
        EXPECT_EQ(rows[0].timeLabel, "Recorded");
        EXPECT_EQ(rows[0].detail, "Reason");
    }
    ContinuationAction named = sent(codexThread, ContinuationState::resumed);
    // A name on the action itself wins over "Importer", the name of the matching chat.
    named.name = "Given name";
    EXPECT_EQ(UnifiedActivity::feed(std::vector{named}, {}, {}, chats, std::nullopt)[0].title, "Given name");
}

TEST(UnifiedActivity, PromptRows) {
    const auto codexEntry = finished(Agent::codex, outcome::LeftForYou{"Outside the project"});
    // One second earlier than the Codex entry, so this one must come second.
    const auto cursorEntry = finished(Agent::cursor, outcome::Failed{"Timed out"}, instant.advanced(-1));
    const auto rows = UnifiedActivity::feed({}, std::vector{codexEntry, cursorEntry}, {}, {}, std::nullopt);
    ASSERT_EQ(rows.size(), 2U);
    // Compares the whole row, so members not listed here must hold their defaults too. A prompt
    // answered for Codex is filed under Claude, with the "claude-" prefix.
    EXPECT_EQ(rows[0], (UnifiedActivity{.id = "claude-" + codexEntry.id.text(),
                                        .source = Source::claude,
                                        .title = "npm test",
                                        .outcome = "Left for you \u2014 Outside the project",
                                        .date = instant,
                                        .timeLabel = "Recorded",
                                        .detail = "Terminal"}));
    // Cursor prompts keep a source of their own, yet share the "claude-" id prefix with the other
    // prompts.
    EXPECT_EQ(rows[1].source, Source::cursor);
    EXPECT_TRUE(rows[1].id.starts_with("claude-"));
    EXPECT_EQ(rows[1].outcome, "Failed \u2014 Timed out");
}

// A prompt whose summary showed the first line of a longer command says, as its countdown did,
// how many lines it leaves out, and keeps the whole command to show on request, with its cut said
// where it was cut; the agent's controls show visibly in all of it, its line feeds as line breaks.
TEST(UnifiedActivity, APromptRowSaysWhatItsSummaryLeavesOutAndShowsTheWholeCommand) {
    ActivityEntry entry = finished(Agent::claudeCode, outcome::Approved{});
    entry.summary = "Bash: echo line1 > out.txt";
    // U+202E reverses the direction of the text after it, which could make a label read as
    // something else. The row spells it out as a visible mark and leaves the ordinary middle dot
    // alone.
    entry.label = "Terminal \u00b7 app\u202e";
    // Four lines, of which the summary shows the first, so three are left out. Here linesAfterCut
    // is not set, meaning the command was kept in full, and the text comes back without an
    // ellipsis.
    entry.wholeCommand = WholeCommand{
        .text = "echo line1 > out.txt\necho line2\nrm -f important-file.txt\necho done", .moreLines = 3};
    UnifiedActivity row = UnifiedActivity::entry(entry);
    EXPECT_EQ(row.title, "Bash: echo line1 > out.txt");
    EXPECT_EQ(row.more, "+3 more lines");
    EXPECT_EQ(row.wholeCommand, entry.wholeCommand->text);
    EXPECT_EQ(row.detail, "Terminal \u00b7 app⟨U+202E⟩");

    entry.summary = "Bash: printf '\x1b[8m'";
    // The escape sequence would conceal the text after it in a terminal, so the escape is shown as
    // a mark. Of the pair "\r\n" the carriage return becomes a mark too, while the line feed still
    // breaks the line.
    entry.wholeCommand = WholeCommand{
        .text = "printf '\x1b[8m'\r\nrm -f a\n" + std::string(20, 'x'), .moreLines = 1, .linesAfterCut = 12};
    row = UnifiedActivity::entry(entry);
    EXPECT_EQ(row.title, "Bash: printf '⟨ESC⟩[8m'");
    // The count is taken from moreLines and not worked out again: the kept text has two line
    // feeds, but moreLines is 1, which also calls for the singular "line".
    EXPECT_EQ(row.more, "+1 more line");
    EXPECT_EQ(row.wholeCommand,
              "printf '⟨ESC⟩[8m'⟨CR⟩\nrm -f a\n" + std::string(20, 'x') + "\u2026\n+12 more lines");

    // Zero is not the same as unset: it still says the text was cut, so the ellipsis stays, but
    // there is no further line to count.
    entry.wholeCommand->linesAfterCut = 0; // cut in its last line
    EXPECT_TRUE(UnifiedActivity::entry(entry).wholeCommand.ends_with(std::string(20, 'x') + "\u2026"));
    entry.wholeCommand.reset(); // an entry recorded before the whole command was kept
    row = UnifiedActivity::entry(entry);
    EXPECT_EQ(row.more, "");
    EXPECT_EQ(row.wholeCommand, "");
}

TEST(UnifiedActivity, TaskAndTransferRows) {
    WorkItem item;
    item.title = "Tighten the importer";
    item.state = WorkState::running;
    item.reason = "Dispatched";
    for (int number = 1; number <= 3; ++number) {
        // The runs get the ids 11, 12 and 13 and delivery dates 1, 2 and 3 seconds after the
        // instant. The first and third were also submitted, at 10 and 30 seconds, and those times
        // take precedence over the delivery dates.
        WorkRun run{.id = uuid(10 + number), .delivery = sent(codexThread, ContinuationState::resumed)};
        run.delivery.date = instant.advanced(number);
        if (number != 2)
            run.delivery.submittedAt = instant.advanced(10 * number);
        item.runs.push_back(run);
    }
    // Gives the first run a state different from the second, to show that an earlier attempt is
    // labelled by its own delivery. The last run is labelled by the task's state, "Running",
    // although its delivery says resumed.
    item.runs[0].delivery.state = ContinuationState::uncertain;

    RoutingSnapshot routing;
    AccountContext account;
    account.id = uuid(30);
    account.name = "Work account";
    routing.accounts = {account};
    HandoffRecord known;
    known.id = uuid(40);
    known.taskID = uuid(1);
    known.sourceThread = ConversationRef::fromKey(codexThread);
    known.destinationThread = ConversationRef::fromKey(cursorKey);
    known.accountID = uuid(30);
    known.date = instant.advanced(5);
    known.phase = HandoffPhase::started;
    // The start, at 25 seconds, dates this transfer in place of its record date of 5 seconds, and
    // puts it between the runs submitted at 30 and 10.
    known.startedAt = instant.advanced(25);
    HandoffRecord unknown = known;
    unknown.id = uuid(41);
    // No account in the routing has this id, so the row is titled "Task transfer" instead of an
    // account's name.
    unknown.accountID = uuid(31);
    unknown.phase = HandoffPhase::prepared;
    unknown.startedAt.reset();
    routing.handoffs = {known, unknown};
    const std::vector<CodexThreadState> chats{
        {.id = ConversationRef::fromKey(codexThread), .name = "Importer"}};

    const auto rows = UnifiedActivity::feed({}, {}, std::vector{item}, chats, routing);
    // Flattens a row to one line of text, so that a single matcher checks the order and the
    // wording together.
    const auto describe = [](const UnifiedActivity& row) {
        return row.id + " | " + row.title + " | " + row.outcome + " | " + row.timeLabel + " | " + row.detail;
    };
    std::vector<std::string> described;
    for (const UnifiedActivity& row : rows)
        described.push_back(describe(row));
    // The times after the instant run 30, 25, 10, 5 and 2 seconds, newest first, so task and
    // transfer rows are mixed by time and not grouped by kind. The task details end with a line
    // feed because there is no checkpoint yet to fill the second line.
    EXPECT_THAT(
        described,
        ElementsAre(
            "task-" + uuid(13).text() + " | Tighten the importer | Running | Attempt began | Dispatched\n",
            "transfer-" + uuid(40).text() +
                " | Work account | Started | Generation started | Importer \u2192 Untitled Cursor chat",
            "task-" + uuid(11).text() +
                " | Tighten the importer | Earlier attempt \u00b7 Outcome uncertain | Attempt began | "
                "Dispatched\n",
            "transfer-" + uuid(41).text() +
                " | Task transfer | Prepared | Prepared | Importer \u2192 Untitled Cursor chat",
            "task-" + uuid(12).text() +
                " | Tighten the importer | Earlier attempt \u00b7 Resumed | Attempt began | "
                "Dispatched\n"));
    EXPECT_EQ(rows[3].date, instant.advanced(5)); // unstarted: dated when prepared
    EXPECT_EQ(rows[4].date, instant.advanced(2)); // no submission time: the delivery's date

    // With a checkpoint, its completed text takes the second line of the detail, below the task's
    // reason.
    item.checkpoint = WorkCheckpoint{};
    item.checkpoint->completed = "Parser rewritten";
    EXPECT_EQ(UnifiedActivity::run(item.runs.back(), item).detail, "Dispatched\nParser rewritten");
}

TEST(UnifiedActivity, EqualDatesSortByIdAndNamesIgnoreLetterCase) {
    const auto entry = finished(Agent::claudeCode, outcome::Approved{});
    const auto action = sent(codexThread, ContinuationState::resumed);
    // The action is passed ahead of the prompt and both have the same date, so the order must come
    // from the ids: "claude-" sorts before "codex-" because 'l' comes before 'o'.
    const auto rows = UnifiedActivity::feed(std::vector{action}, std::vector{entry}, {}, {}, std::nullopt);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_TRUE(rows[0].id.starts_with("claude-"));
    EXPECT_TRUE(rows[1].id.starts_with("codex-"));

    // Both chats match "aBc" once case is ignored, but the first has no name. The search does not
    // go on to "Second"; the enrolled target supplies the name instead. The next check shows that
    // a first match with a name wins over the target.
    const std::vector<CodexThreadState> chats{{.id = ConversationRef::fromKey("ABC")},
                                              {.id = ConversationRef::fromKey("abc"), .name = "Second"}};
    WorkTarget target;
    target.thread = ConversationRef::fromKey("Abc");
    target.name = "Target";
    const std::vector<WorkTarget> targets{target};
    EXPECT_EQ(DashboardPresentation::chatName(ConversationRef::fromKey("aBc"), chats, targets), "Target");
    EXPECT_EQ(DashboardPresentation::chatName(
                  ConversationRef::fromKey("abc"),
                  std::vector<CodexThreadState>{{.id = ConversationRef::fromKey("ABC"), .name = "First"}},
                  targets),
              "First");
    // Keys outside ASCII are lower-cased in full; a key that differs in more than case is another.
    const std::vector<CodexThreadState> accented{
        {.id = ConversationRef::fromKey("abd"), .name = "Other"},
        {.id = ConversationRef::fromKey("Caf\u00c9-\u00c9T\u00c9"), .name = "Accented"}};
    EXPECT_EQ(
        DashboardPresentation::chatName(ConversationRef::fromKey("caf\u00e9-\u00e9t\u00e9"), accented, {}),
        "Accented");
    EXPECT_EQ(DashboardPresentation::chatName(ConversationRef::fromKey("ABC"), accented, {}),
              "Untitled Codex chat");
    // A key that only starts or ends another is another.
    const std::vector<CodexThreadState> prefixes{{.id = ConversationRef::fromKey("ABCD"), .name = "Longer"},
                                                 {.id = ConversationRef::fromKey("AB"), .name = "Shorter"}};
    EXPECT_EQ(DashboardPresentation::chatName(ConversationRef::fromKey("abc"), prefixes, {}),
              "Untitled Codex chat");
    // With no chat to match, the key's own form decides which untitled label is used; a key of no
    // known form, such as "x" below, gets the Codex one.
    EXPECT_EQ(DashboardPresentation::chatName(ConversationRef::fromKey(cursorKey), {}, {}),
              "Untitled Cursor chat");
    EXPECT_EQ(DashboardPresentation::chatName(ConversationRef::fromKey("x"), {}, {}), "Untitled Codex chat");

    for (const char* text : {"Codex", "Cursor", "Claude", "Tasks", "Transfers", "ChatGPT"})
        EXPECT_EQ(rawValue(*activitySource(text)), text);
    // Unlike chat keys, source labels are matched by exact case, and an unknown label gives no
    // value.
    EXPECT_EQ(activitySource("codex"), std::nullopt);
}

} // namespace
} // namespace corvane::unifiedActivityTests
