/*
 * Checks the parts that settings pages are built from: the row that fits a long value, the page
 * frame, the save status and the bindings between controls and settings. The first test needs
 * widgets alone, while the others use a running runtime whose store can be told to refuse writes.
 * A user's change goes from the control through the runtime to the store, and the result comes
 * back to the control. That work runs on the io context, so after a click or a step a test must
 * drain it before it compares the control, the value in force and the value saved.
 */
#include "app/ui/kit/LayoutSettling.hpp"
#include "app/ui/settings/NumberBox.hpp"
#include "app/ui/settings/SettingBinding.hpp"
#include "app/ui/settings/SettingsPage.hpp"
#include "app/ui/settings/SettingsRow.hpp"
#include "app/ui/settings/SettingsSaveStatus.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::settingsFrameTests {
namespace {

using testing::drain;
using testing::run;

// The application is a member so that it exists before a test body builds its widgets and outlives
// them, as Qt requires.
struct SettingsFrameFixture : testing::RuntimeFixture {
    testing::OffscreenApplication application;

    void SetUp() override {
        save(R"({"automationPaused":false})");
        startRuntime();
    }
};

// A row's value too long for the room beside its title: words wrap; a word wider than the room (a
// path) is shortened in its middle to the value's width instead of being cut at the row's edge,
// and the whole value stays in the tooltip. With room enough it is shown as it is.
TEST(SettingsRowValue, ALongValueWrapsOrIsShortenedInItsMiddleAndItsTooltipHoldsItWhole) {
    // This test does without the fixture, so it needs its own application before the first widget.
    testing::OffscreenApplication application;
    ui::SettingsRow row("Codex CLI");
    row.wrapValue();
    row.value().show();
    const QString path = "/home/someone/.local/share/npm-global/lib/node_modules/@openai/codex/bin/codex.js";
    const QString words = "Not answering at the moment";
    for (const QString& value : {path, words}) {
        SCOPED_TRACE(value.toStdString());
        row.setValueText(value);
        // Roomy fits the title and the whole value on one line, with 80 pixels to spare for the
        // gaps around them.
        const int roomy = row.fontMetrics().horizontalAdvance(row.title().text() + value) + 80;
        // Narrow leaves the value about the width of "answering", the longest word of the second
        // value. Each of its words therefore fits but the sentence does not, while the path, which
        // has no space to break at, is far too wide.
        const int narrow =
            row.title().sizeHint().width() + row.fontMetrics().horizontalAdvance("answering") + 30;
        for (const int width : {roomy, narrow}) {
            row.resize(width, 200);
            row.show();
            // The height of wrapped text depends on the width it is given, so the layouts must
            // come to rest before any geometry is read.
            ui::settleLayouts(row);
            const QLabel& shown = row.value();
            EXPECT_EQ(testing::shownToolTip(shown.toolTip()), value.toStdString());
            EXPECT_EQ(row.valueText(), value);
            EXPECT_LE(shown.mapTo(&row, QPoint(shown.width(), 0)).x(), row.width()) << "past the row's edge";
            // These pieces are words, not drawn lines: a word cannot be broken, so each must fit
            // the label by itself. The path counts as one piece.
            for (const QString& line : shown.text().split(' '))
                EXPECT_LE(shown.fontMetrics().horizontalAdvance(line), shown.contentsRect().width())
                    << line.toStdString() << " is cut";
            // A label lower than its wrapped text needs at this width would lose its last lines.
            EXPECT_GE(shown.height(), shown.heightForWidth(shown.width()));
            // Of the four pairs of value and width, only the path in the narrow row may carry the
            // ellipsis, U+2026.
            if (width == roomy)
                EXPECT_EQ(shown.text(), value);
            else if (value == words)
                EXPECT_EQ(shown.text(), value) << "words wrap, none is shortened";
            else
                EXPECT_TRUE(shown.text().contains(QChar(0x2026))) << shown.text().toStdString();
        }
    }
}

TEST_F(SettingsFrameFixture, APageHoldsItsHeaderAndContentInANarrowColumn) {
    auto content = std::make_unique<QLabel>("The page's content");
    // Taken before the move below empties content, so that the label can still be found inside the
    // page.
    QLabel* shown = content.get();
    ui::SettingsPage page("General", "How Corvane behaves on this computer.", std::move(content));
    page.resize(1000, 300);
    page.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(page.title().text(), "General");
    EXPECT_EQ(page.subtitle().text(), "How Corvane behaves on this computer.");
    EXPECT_EQ(&page.content(), shown);
    // The label's parent is the column. In a page 1000 wide it stops at its maximum width and
    // starts at the left padding instead of being centred.
    EXPECT_EQ(shown->parentWidget()->width(), ui::SettingsPage::maximumColumnWidth);
    EXPECT_EQ(shown->parentWidget()->mapTo(&page, QPoint(0, 0)).x(), ui::SettingsPage::padding);
    EXPECT_GT(shown->mapTo(&page, QPoint(0, 0)).y(), page.subtitle().mapTo(&page, QPoint(0, 0)).y());
    // A scroll bar that is always there keeps the room for the column the same whether or not the
    // content overflows.
    EXPECT_EQ(page.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    testing::saveScreenshot(page, "settings-page-frame");
}

TEST_F(SettingsFrameFixture, AFailedSaveShowsItsErrorUntilRetrySaveSucceeds) {
    ui::SettingsSaveStatus status(runtime, io.get_executor());
    status.resize(400, 100);
    status.show();
    const auto label = [&status](const char* name) { return status.findChild<QLabel*>(name); };
    QPushButton* retry = status.findChild<QPushButton*>("settings-save-retry");
    EXPECT_EQ(label("settings-save-message")->text(), "Saved");
    EXPECT_FALSE(retry->isVisible());
    status.retrySave(); // nothing failed: nothing to save
    drain(io);
    EXPECT_EQ(label("settings-save-message")->text(), "Saved");

    defaults->failSynchronize = true;
    // The refused values, 7 and 3.0, are not entered again below: the last retry has to bring both
    // back by itself.
    EXPECT_FALSE(run(io, runtime->updateTiming(7, 3.0)));
    EXPECT_EQ(label("settings-save-message")->text(),
              "Couldn\u2019t save. Your previous setting is still in use.");
    EXPECT_TRUE(label("settings-save-error")->isVisible());
    EXPECT_FALSE(label("settings-save-error")->text().isEmpty());
    EXPECT_TRUE(retry->isVisible());
    EXPECT_EQ(retry->text(), "Retry save");
    testing::saveScreenshot(status, "settings-save-status-failed");

    // Still failing: the same display, with the new error.
    QTest::mouseClick(retry, Qt::LeftButton);
    drain(io);
    EXPECT_TRUE(retry->isVisible());
    // A refused value must not come into force, so the runtime still holds the default and not 7.
    EXPECT_EQ(runtime->settings().get().codexContinuationRetryMinutes,
              AppSettings{}.codexContinuationRetryMinutes);

    defaults->failSynchronize = false;
    QTest::mouseClick(retry, Qt::LeftButton);
    drain(io);
    EXPECT_EQ(label("settings-save-message")->text(), "Saved");
    EXPECT_FALSE(label("settings-save-error")->isVisible());
    EXPECT_FALSE(retry->isVisible());
    EXPECT_EQ(runtime->settings().get().codexContinuationRetryMinutes, 7);
    EXPECT_EQ(savedSettings()->pollSeconds, 3.0);
}

TEST_F(SettingsFrameFixture, ABoundSwitchSavesTheUsersChangeAndOtherwiseShowsTheValueInForce) {
    QCheckBox countdownPanel("Show floating approval countdown");
    const bool initially = runtime->settings().get().showsCountdownPanel;
    ui::SettingBinding binding(countdownPanel, runtime, io.get_executor(), &AppSettings::showsCountdownPanel);
    EXPECT_EQ(countdownPanel.isChecked(), initially);

    countdownPanel.click();
    drain(io);
    EXPECT_EQ(runtime->settings().get().showsCountdownPanel, !initially);
    EXPECT_EQ(savedSettings()->showsCountdownPanel, !initially);
    EXPECT_EQ(countdownPanel.isChecked(), !initially);

    // A failed save: the switch springs back to the value still in force.
    defaults->failSynchronize = true;
    // The click flips the box at once, before the save is tried. If the switch began off, it is on
    // by now, this click shows it off, and the refused save must turn it on again.
    countdownPanel.click();
    drain(io);
    EXPECT_EQ(runtime->settings().get().showsCountdownPanel, !initially);
    EXPECT_EQ(countdownPanel.isChecked(), !initially);

    // A change made elsewhere is shown, and showing it saves nothing.
    defaults->failSynchronize = false;
    EXPECT_TRUE(run(io, runtime->updateSettings(
                            [&](AppSettings& settings) { settings.showsCountdownPanel = initially; })));
    EXPECT_EQ(countdownPanel.isChecked(), initially);
}

TEST_F(SettingsFrameFixture, TheClaudeSwitchCoversBothFieldsAndTheStepperItsNumber) {
    // Only one of the two fields is on, which shows that either is enough for the switch to read
    // as on.
    EXPECT_TRUE(run(io, runtime->updateSettings([](AppSettings& settings) {
        settings.hooksEnabled = false;
        settings.iTermScreensEnabled = true;
    })));
    QCheckBox claude("Claude Code permissions");
    // No single field stands behind this switch, so the binding takes a function that reads the
    // settings and another that saves the change.
    ui::SettingBinding coverage(
        claude, runtime, io.get_executor(),
        [](const AppSettings& settings) { return settings.hooksEnabled || settings.iTermScreensEnabled; },
        [this](bool enabled) { return runtime->setClaudeCoverage(enabled); });
    EXPECT_TRUE(claude.isChecked());
    claude.click();
    drain(io);
    // Both fields must go off: were either left on, the switch would read as on again.
    EXPECT_FALSE(savedSettings()->hooksEnabled);
    EXPECT_FALSE(savedSettings()->iTermScreensEnabled);
    EXPECT_FALSE(claude.isChecked());

    ui::NumberBox countdown(2, 60);
    ui::SettingBinding stepper(countdown, runtime, io.get_executor(), &AppSettings::countdownSeconds);
    // Read before the step, because the save replaces the settings in force.
    const std::int64_t before = runtime->settings().get().countdownSeconds;
    EXPECT_EQ(countdown.field().value(), before);
    countdown.field().stepUp();
    drain(io);
    EXPECT_EQ(savedSettings()->countdownSeconds, before + 1);
    EXPECT_EQ(runtime->settings().get().countdownSeconds, before + 1);
}

} // namespace
} // namespace corvane::settingsFrameTests
