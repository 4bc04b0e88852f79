// Texts whose words must stay whole on screen: a window's name ("codex/primary") and a command
// line ("--corvane-hook-v2"), which the line breaker would otherwise break after a "/" or a "-".
#include "app/ui/kit/CommandLineText.hpp"
#include "app/ui/kit/SpaceBreaking.hpp"
#include "tests/app/QtTestSupport.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QTextBlock>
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

// The hook command of the install review keeps each option whole at any width; only the path,
// when it is longer than a line, is broken at the line's end; and what is copied is the command.
TEST(CommandLineText, WrapsBetweenArgumentsAndCopiesTheCommandItself) {
    testing::OffscreenApplication application;
    const QString command =
        QStringLiteral("'/home/sam/.local/share/Corvane/bin/corvane-hook' --corvane-hook-v2 --agent claude");
    ui::CommandLineText text;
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
        QString drawn;
        std::vector<QString> lines;
        QTextLayout* layout = text.document()->firstBlock().layout();
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            const QString shown = ui::withoutWordJoiners(
                text.document()->firstBlock().text().mid(line.textStart(), line.textLength()));
            drawn += shown;
            lines.push_back(shown.trimmed());
        }
        EXPECT_EQ(drawn, command) << "every character is drawn once";
        for (const QString& option : {QStringLiteral("--corvane-hook-v2"), QStringLiteral("--agent")}) {
            const bool whole =
                std::ranges::any_of(lines, [&](const QString& line) { return line.contains(option); });
            EXPECT_TRUE(whole) << option.toStdString();
        }
        EXPECT_EQ(lines.size() == 1, width > metrics.horizontalAdvance(command));
    }
    text.selectAll();
    text.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), command);
}

} // namespace
} // namespace corvane::spaceBreakingTests
