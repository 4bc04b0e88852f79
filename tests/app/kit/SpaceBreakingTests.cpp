// Texts whose words must stay whole on screen: a window's name ("codex/primary") and a command
// line ("--corvane-hook-v2"), which the line breaker would otherwise break after a "/" or a "-".
#include "app/ui/kit/CommandLineText.hpp"
#include "app/ui/kit/SpaceBreaking.hpp"
#include "tests/app/QtTestSupport.hpp"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::spaceBreakingTests {
namespace {

// The lines `text` takes at `width` in `font`, as drawn (the word joiners taken out).
std::vector<QString> linesOf(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    std::vector<QString> lines;
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        lines.push_back(ui::withoutWordJoiners(text.mid(line.textStart(), line.textLength())).trimmed());
    }
    return lines;
}

TEST(SpaceBreaking, AWordBreaksOnlyAtItsSpaces) {
    testing::OffscreenApplication application;
    const QFont font;
    const QString label = QStringLiteral("5-hour \u00b7 codex/primary");
    // Just too narrow for the whole label: the line breaker alone breaks after the slash.
    const qreal width = QFontMetricsF(font).horizontalAdvance(QStringLiteral("5-hour \u00b7 codex/")) + 1;
    ASSERT_EQ(linesOf(label, font, width), (std::vector<QString>{"5-hour \u00b7 codex/", "primary"}));
    EXPECT_EQ(linesOf(ui::breakingOnlyAtSpaces(label), font, width),
              (std::vector<QString>{"5-hour \u00b7", "codex/primary"}));
    EXPECT_EQ(ui::withoutWordJoiners(ui::breakingOnlyAtSpaces(label)), label);
    // A character outside the basic plane stays one character.
    const QString emoji = QStringLiteral("a\U0001F600b c");
    EXPECT_EQ(ui::withoutWordJoiners(ui::breakingOnlyAtSpaces(emoji)), emoji);
    EXPECT_FALSE(ui::breakingOnlyAtSpaces(emoji).contains(QString(QChar(0xD83D)) + QChar(0x2060)));
}

// A command keeps each option whole at any width, and what is copied is the command. A path
// longer than a line is broken at the line's end where all of the text must be in sight at once,
// or kept whole with its closing quote where the command is copied to be run, the text scrolling
// sideways to the path's end. Either way the text is as tall as its lines and nothing is cut.
TEST(CommandLineText, WrapsBetweenArgumentsAndCopiesTheCommandItself) {
    testing::OffscreenApplication application;
    const QString path = QStringLiteral("'/home/sam/.local/share/Corvane/bin/corvane-hook'");
    const QString command = path + QStringLiteral(" --corvane-hook-v2 --agent claude");
    using LongWords = ui::CommandLineText::LongWords;
    for (const LongWords longWords : {LongWords::broken, LongWords::scrolled}) {
        SCOPED_TRACE(longWords == LongWords::broken ? "broken" : "scrolled");
        ui::CommandLineText text(longWords);
        text.setCommand(command);
        const QFontMetrics metrics(text.font());
        for (const int width :
             {metrics.horizontalAdvance(command.left(30)), metrics.horizontalAdvance(command.left(60)),
              metrics.horizontalAdvance(command) + 10}) {
            SCOPED_TRACE(width);
            text.resize(width, text.heightForWidth(width));
            text.show();
            QCoreApplication::processEvents();
            EXPECT_EQ(text.height(), text.heightForWidth(width));
            EXPECT_GE(text.viewport()->height(), static_cast<int>(text.document()->size().height()))
                << "a line is cut";
            const std::vector<std::string> lines = testing::drawnLines(text);
            std::string drawn;
            for (const std::string& line : lines)
                drawn += line;
            EXPECT_EQ(drawn, command.toStdString()) << "every character is drawn once";
            for (const std::string option : {"--corvane-hook-v2", "--agent"}) {
                const bool whole = std::ranges::any_of(
                    lines, [&](const std::string& line) { return line.find(option) != std::string::npos; });
                EXPECT_TRUE(whole) << option;
            }
            EXPECT_EQ(lines.size() == 1, width > metrics.horizontalAdvance(command));
            const bool pathWider = width < metrics.horizontalAdvance(path);
            if (longWords == LongWords::broken) {
                EXPECT_FALSE(text.horizontalScrollBar()->isVisible());
                continue;
            }
            EXPECT_EQ(testing::wordsOf(lines), testing::wordsOf({command.toStdString()}));
            EXPECT_EQ(text.horizontalScrollBar()->isVisible(), pathWider);
            if (pathWider) {
                EXPECT_GE(text.horizontalScrollBar()->maximum() + text.viewport()->width(),
                          metrics.horizontalAdvance(path))
                    << "the scroll bar reaches the end of the path";
            }
        }
        EXPECT_EQ(testing::copiedWithKeys(text), command.toStdString());
    }
}

} // namespace
} // namespace corvane::spaceBreakingTests
