/*
 * Exercises the activity history page from recorded approval entries to what the user sees:
 * filtering, searching, expanding a row, exporting and clearing. Tests record entries through the
 * runtime's approvals, then open the page and act on its widgets. Dialog answers are queued before
 * the click that asks for them, and a click with no answer left counts as a cancel. Clearing is
 * checked in the log as well as in the list, and the export in the written file, so a change to
 * the page alone would not pass.
 */
#include "app/ui/ActivityHistoryView.hpp"
#include "app/ui/CompactActivityRow.hpp"
#include "app/ui/kit/CommandLineText.hpp"
#include "domain/approval/ActivityEntry.hpp"
#include "domain/approval/Agent.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "storage/ActivityLog.hpp"
#include "tests/app/DashboardFixture.hpp"
#include "tests/app/QtTestSupport.hpp"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

namespace corvane::ui::activityHistoryViewTests {
namespace {

using testing::drain;

struct ActivityFixture : testing::DashboardFixture {
    // As a member of the derived fixture, the page is destroyed before the members of
    // DashboardFixture, whose runtime and dialogs it was given.
    std::unique_ptr<ActivityHistoryView> page;

    void SetUp() override { startRuntime(); }

    // A second call destroys the earlier page, so references taken from it dangle. The fixed size
    // keeps measurements that depend on the width from following the default size.
    ActivityHistoryView& open() {
        page = std::make_unique<ActivityHistoryView>(runtime, dialogs());
        page->resize(700, 500);
        page->show();
        return *page;
    }

    // The drain comes after the last entry is handed over, so the page opened next finds the work
    // already done.
    void record(std::vector<ActivityEntry> entries) {
        for (ActivityEntry& entry : entries)
            runtime->approvals()->appendFinished(std::move(entry));
        drain(io);
    }

    static void choose(ActivityHistoryView& view, const std::string& source) {
        // findText gives -1 for a name that is not listed, which clears the selection instead of
        // failing, so the text must match an option exactly.
        view.sourcePicker().setCurrentIndex(view.sourcePicker().findText(QString::fromStdString(source)));
    }

    std::vector<std::string> listedTitles(const ActivityHistoryView& view) {
        std::vector<std::string> titles;
        for (const UnifiedActivity& item : view.filteredActivity())
            titles.push_back(item.title);
        return titles;
    }
};

TEST_F(ActivityFixture, FiltersBySourceAndSearchesAcrossTitleAndOutcome) {
    record({finished(1, Agent::claudeCode, "Bash: make"), finished(2, Agent::cursor, "Run: npm test"),
            finished(3, Agent::codex, "Edit: notes")});
    ActivityHistoryView& view = open();
    std::vector<std::string> options;
    for (int index = 0; index < view.sourcePicker().count(); ++index)
        options.push_back(view.sourcePicker().itemText(index).toStdString());
    EXPECT_EQ(options,
              (std::vector<std::string>{"All", "Codex", "Cursor", "Claude", "Transfers", "ChatGPT"}));
    EXPECT_EQ(view.count().text().toStdString(), "3 records");
    // Plain text keeps a command that contains markup from being rendered as rich text.
    EXPECT_EQ(view.row(0).title().textFormat(), Qt::PlainText);

    // The end of the newest title and the start of its outcome.
    const UnifiedActivity newest = view.filteredActivity().front();
    // Six characters with no separator between the halves, so a match needs title and outcome to
    // be searched as one joined text. A title ending in "notes" gives "tes" as the first half. The
    // title needs at least three characters, or the subtraction wraps and substr throws.
    const std::string spanning = newest.title.substr(newest.title.size() - 3) + newest.outcome.substr(0, 3);
    view.searchField().setText(QString::fromStdString(spanning));
    EXPECT_EQ(listedTitles(view), std::vector<std::string>{newest.title});
    EXPECT_FALSE(view.showsEmptyState());
    testing::saveScreenshot(view, "activity-search");

    view.searchField().setText("no such thing");
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_EQ(view.count().text().toStdString(), "0 records");
    view.searchField().clear();

    // The export and the clear exist only under Claude; the clear needs a Claude Code entry.
    choose(view, "Codex");
    // isVisibleTo asks whether the button would show if the page did, so the answer does not
    // depend on the window's own state.
    EXPECT_FALSE(view.exportButton().isVisibleTo(&view));
    EXPECT_FALSE(view.clearButton().isVisibleTo(&view));
    choose(view, "Claude");
    EXPECT_TRUE(view.exportButton().isVisibleTo(&view));
    EXPECT_TRUE(view.clearButton().isVisibleTo(&view));
    EXPECT_TRUE(view.clearButton().isEnabled());
    testing::saveScreenshot(view, "activity-claude");
}

// A prompt whose summary showed the first line of a four-line command says in its row's caption,
// as its countdown did, that three more lines ran with it; expanded, it shows the whole command,
// line by line, its controls as symbols, and says where the kept text was cut, while the moment
// it was recorded stays said once, by the caption. An entry recorded before whole commands were
// kept reads as it did. The search finds a line the summary leaves out.
TEST_F(ActivityFixture, ARowSaysWhatItsSummaryLeftOutAndExpandedShowsTheWholeCommandAndItsMomentOnce) {
    ActivityEntry multiLine = finished(2, Agent::claudeCode, "Bash: echo line1 > out.txt");
    // The two counts differ on purpose of the check: moreLines must appear as "+3" in the caption
    // and linesAfterCut as "+2" after the cut, so swapping them fails. The hex escape ends at the
    // bracket, which is no hex digit.
    multiLine.wholeCommand =
        WholeCommand{.text = "echo line1 > out.txt\necho line2\x1b[8m\nrm -f important-file.txt\necho",
                     .moreLines = 3,
                     .linesAfterCut = 2};
    record({finished(1, Agent::claudeCode, "Bash: ls"), multiLine});
    ActivityHistoryView& view = open();
    ASSERT_EQ(view.filteredActivity().size(), 2u);

    // Row 0 is the entry recorded last, as the list runs from newest to oldest.
    const CompactActivityRow& row = view.row(0);
    EXPECT_EQ(row.title().fullText().toStdString(), "Bash: echo line1 > out.txt");
    EXPECT_TRUE(
        row.caption().text().startsWith(QStringLiteral("+3 more lines \u00b7 Claude \u00b7 Recorded ")))
        << row.caption().text().toStdString();
    EXPECT_TRUE(row.accessibleName().contains(QStringLiteral("+3 more lines")));
    // The widget exists while the row is collapsed and is only hidden; an entry without a whole
    // command has none, as row 1 shows below.
    ASSERT_NE(view.wholeCommand(0), nullptr);
    EXPECT_FALSE(view.wholeCommand(0)->isVisibleTo(&view));
    testing::saveScreenshot(view, "activity-multi-line-collapsed");

    view.disclosure(0).click();
    EXPECT_TRUE(view.wholeCommand(0)->isVisibleTo(&view));
    // Only the escape character becomes a symbol; the "[8m" after it stays as text, and line
    // breaks stay breaks. The ellipsis sits directly on the last kept line, and the count follows
    // on its own line.
    EXPECT_EQ(
        view.wholeCommand(0)->command().toStdString(),
        "echo line1 > out.txt\necho line2⟨ESC⟩[8m\nrm -f important-file.txt\necho\u2026\n+2 more lines");
    // The text has five lines, four kept and one for the count, so it must be taller than four
    // line spacings.
    EXPECT_GT(view.wholeCommand(0)->heightForWidth(view.wholeCommand(0)->width()),
              4 * view.wholeCommand(0)->fontMetrics().lineSpacing()); // every line on a line of its own
    testing::saveScreenshot(view, "activity-multi-line-expanded");
    std::vector<std::string> moments;
    // findChildren also returns hidden labels at any depth, hence the visibility test. With row 0
    // expanded, a third match would mean that the details repeat the moment.
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&view) && label->text().contains(QStringLiteral("Recorded ")))
            moments.push_back(label->text().toStdString());
    }
    EXPECT_EQ(moments.size(), 2u) << "one line for each of the two entries: "
                                  << ::testing::PrintToString(moments);

    EXPECT_TRUE(view.row(1).caption().text().startsWith(QStringLiteral("Claude \u00b7 Recorded ")));
    EXPECT_EQ(view.wholeCommand(1), nullptr);

    // The search finds the command by a line that its summary leaves out.
    view.searchField().setText(QStringLiteral("IMPORTANT"));
    EXPECT_EQ(listedTitles(view), std::vector<std::string>{"Bash: echo line1 > out.txt"});
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(view.count().text().toStdString(), "1 record");
}

TEST_F(ActivityFixture, ClearingNeedsAClaudeCodeEntryWhileExportingDoesNot) {
    record({finished(1, Agent::cursor), finished(2, Agent::codex)});
    ActivityHistoryView& view = open();
    choose(view, "Claude");
    EXPECT_TRUE(view.exportButton().isEnabled());
    EXPECT_FALSE(view.clearButton().isEnabled());
}

TEST_F(ActivityFixture, ExportsEveryClaudeCodeEntryOfTheWholeLogAsPrettySortedJSON) {
    std::vector<ActivityEntry> entries;
    // Multiples of five go to Cursor: 50 of the 250 entries, which leaves 200 for Claude Code.
    for (int number = 1; number <= 250; ++number)
        entries.push_back(finished(number, number % 5 == 0 ? Agent::cursor : Agent::claudeCode));
    record(entries);
    // The recent list stops at 200 entries. If those are the newest, 51 to 250, only 160 are from
    // Claude Code, so an export built from it would fall short of the 200 expected below.
    ASSERT_EQ(runtime->approvals()->recent().get().size(), 200u);
    ActivityHistoryView& view = open();
    choose(view, "Claude");
    const auto destination = folder / "exports" / "approvals.json";
    // The export does not create missing folders, as the failing export in the next test shows.
    std::filesystem::create_directories(destination.parent_path());
    saveAnswers.push_back(destination);
    view.exportButton().click();
    EXPECT_EQ(questions, std::vector<std::string>{"save: Corvane Claude approvals.json"});
    EXPECT_FALSE(view.error().isVisibleTo(&view));

    std::ifstream file(destination);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const nlohmann::json exported = nlohmann::json::parse(bytes);
    ASSERT_TRUE(exported.is_array());
    ASSERT_EQ(exported.size(), 200u); // 250 entries, every fifth from Cursor
    EXPECT_EQ(exported.front()["summary"], "entry 1");
    // The order is oldest first, and the last is 249 because 250 is a multiple of five and so
    // belongs to Cursor.
    EXPECT_EQ(exported.back()["summary"], "entry 249");
    EXPECT_TRUE(std::regex_match(exported.front()["date"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    // The two-space and four-space indents show the pretty form; "agent" opens the object because
    // it sorts before "date" and "summary".
    EXPECT_NE(bytes.find("\n  {\n    \"agent\""), std::string::npos); // pretty, keys sorted
}

TEST_F(ActivityFixture, AFailedExportShowsItsErrorUntilTheNextSuccessAndACancelKeepsIt) {
    record({finished(1)});
    ActivityHistoryView& view = open();
    choose(view, "Claude");
    // The parent folders are never created, so the file cannot be opened for writing.
    saveAnswers.push_back(folder / "missing" / "folder" / "approvals.json");
    view.exportButton().click();
    ASSERT_TRUE(view.error().isVisibleTo(&view));
    const std::string error = view.error().text().toStdString();
    EXPECT_FALSE(error.empty());

    // The one queued answer is used up, so this dialog returns no path, and the earlier error must
    // stay word for word.
    view.exportButton().click(); // cancelled
    EXPECT_TRUE(view.error().isVisibleTo(&view));
    EXPECT_EQ(view.error().text().toStdString(), error);

    saveAnswers.push_back(folder / "approvals.json");
    view.exportButton().click();
    EXPECT_FALSE(view.error().isVisibleTo(&view));
}

TEST_F(ActivityFixture, ConfirmingTheClearRemovesOnlyClaudeCodeEntriesFromTheFileAndTheList) {
    // Entries 2 and 4 name no agent and count as Claude Code, so they are the ones the clear must
    // remove.
    record({finished(1, Agent::codex), finished(2), finished(3, Agent::cursor), finished(4)});
    ActivityHistoryView& view = open();
    choose(view, "Claude");
    view.clearButton().click(); // dismissed
    drain(io);
    EXPECT_EQ(runtime->approvals()->log().all().size(), 4u);

    confirmAnswers.push_back(true);
    view.clearButton().click();
    drain(io);
    EXPECT_EQ(questions.back(), "confirm: Clear Claude approval history? / Clear Claude History");
    // Reading the log itself shows that the entries are gone from storage and that the other two
    // kept their order.
    std::vector<std::string> kept;
    for (const ActivityEntry& entry : runtime->approvals()->log().all())
        kept.push_back(entry.summary);
    EXPECT_EQ(kept, (std::vector<std::string>{"entry 1", "entry 3"}));
    // Under "Claude" the remaining Codex and Cursor entries would be filtered out, so the source
    // has to change before they can be counted.
    choose(view, "All");
    EXPECT_EQ(view.filteredActivity().size(), 2u);
    EXPECT_FALSE(view.filteredActivity().front().title.empty());
}

} // namespace
} // namespace corvane::ui::activityHistoryViewTests
