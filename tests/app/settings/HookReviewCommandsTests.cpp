// The reviews of the Claude Code and Cursor hook installs show the hook's command as it will run:
// however deep the helper's folder, the command's lines break only at its spaces, its quoted path
// stays whole with both quotes, and the keys copy exactly what is written.
#include "app/ui/kit/CommandLineText.hpp"
#include "app/ui/settings/CursorHookPreviewSheet.hpp"
#include "app/ui/settings/HookPlanSheet.hpp"
#include "storage/installers/ClaudeHookInstaller.hpp"
#include "storage/installers/CursorHookInstaller.hpp"
#include "tests/app/QtTestSupport.hpp"

#include <QCoreApplication>
#include <QDialog>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::hookReviewCommandsTests {
namespace {

// A helper in a deep data folder: its quoted path is wider than a line of either review.
const std::filesystem::path helper =
    "/srv/home/samantha-longfellow/work/clients/acme-corporation/xdg-data/Corvane/bin/corvane-hook";

TEST(HookReviewCommands, TheCommandBreaksOnlyAtItsSpacesAndIsCopiedAsItRuns) {
    testing::OffscreenApplication application;
    HookInstallPlan plan;
    plan.added = ClaudeHookInstaller::command(helper);
    plan.settingsURL = "/home/sam/.claude/settings.json";
    ui::HookPlanSheet claude(
        plan, [] {}, [] {});
    const std::string cursorFile = CursorHookInstaller::merge(std::nullopt, helper, true);
    ui::CursorHookPreviewSheet cursor(
        true, "/home/sam/.cursor/hooks.json", [] {}, [] {});
    cursor.setPreview(QString::fromStdString(cursorFile));
    struct Review {
        const char* name;
        QDialog& sheet;
        QWidget* command; // what shows the command
        std::string text;
    };
    const Review reviews[] = {
        {"claude-hook-review-deep-path", claude, claude.findChild<ui::CommandLineText*>(), plan.added},
        {"cursor-hook-review-deep-path", cursor, cursor.findChild<QWidget*>("cursorHookPreview.text"),
         cursorFile},
    };
    const std::string quotedPath = "'" + helper.string() + "'";
    for (const Review& review : reviews) {
        SCOPED_TRACE(review.name);
        ASSERT_NE(review.command, nullptr);
        review.sheet.show();
        QCoreApplication::processEvents();
        const std::vector<std::string> lines = testing::drawnLines(*review.command);
        EXPECT_EQ(testing::wordsOf(lines), testing::wordsOf({review.text}));
        EXPECT_TRUE(std::ranges::any_of(
            lines, [&](const std::string& line) { return line.find(quotedPath) != std::string::npos; }));
        EXPECT_EQ(testing::copiedWithKeys(*review.command), review.text);
        testing::saveScreenshot(review.sheet, review.name);
    }
}

} // namespace
} // namespace corvane::hookReviewCommandsTests
