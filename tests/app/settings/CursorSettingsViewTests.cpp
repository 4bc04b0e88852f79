/*
 * Drives the Cursor settings page through its buttons, sheets and key presses, and checks the
 * labels, the commands that reach a test worker and the bytes of a hooks file in the test's
 * folder. State goes in by editing worker.state and calling publish(), after which the page's
 * texts and buttons can be read. Account, refresh and prompt commands answer through the io loop,
 * so those tests drain it before they read an outcome. Hook installs and removals work on the file
 * during the click itself, and their results are read without draining.
 */
#include "app/runtime/AppRuntime.hpp"
#include "app/settings/CursorSetupModel.hpp"
#include "app/ui/settings/CursorSettingsView.hpp"
#include "tests/app/settings/SettingsPagesFixture.hpp"

#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace corvane::cursorSettingsViewTests {
namespace {

using testing::drain;
using testing::run;

// Adds the page under test to the shared settings fixture, with helpers that read and write the
// hooks file the page edits.
struct CursorSettingsFixture : testing::SettingsPagesFixture {
    // Counts the runs of the callback handed to the view, which stands in for the system's
    // accessibility request.
    int accessibilityRequests = 0;
    // Built in SetUp rather than here, because it takes the runtime and coordinator of the base
    // fixture.
    std::unique_ptr<ui::CursorSettingsView> view;

    void SetUp() override {
        // The hook tool the application ships, which an install copies into place first.
        testing::writeScript(folder / "bundle" / "corvane-hook", "#!/bin/sh\nexit 0\n");
        // The base must be set up before the view is made, since the view's constructor is given
        // the runtime.
        SettingsPagesFixture::SetUp();
        // The desktop roads as the Mac has them; tests/app/settings/PlatformReachTests.cpp shows this
        // system's.
        view = std::make_unique<ui::CursorSettingsView>(
            runtime, coordinator, io.get_executor(), [this] { ++accessibilityRequests; },
            PlatformReach::mac());
        view->resize(560, 760);
        view->show();
    }
    // The view goes first: it was given the runtime, the coordinator, the io executor and a
    // callback that captures this fixture.
    void TearDown() override {
        view.reset();
        SettingsPagesFixture::TearDown();
    }

    std::filesystem::path hookFile() const { return folder / "cursor" / "hooks.json"; }
    // Reads the whole file unchanged, so that comparisons are byte for byte. A file that cannot be
    // opened reads as an empty string.
    std::string hookText() const {
        std::ifstream file(hookFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    // Replaces the whole file, creating its folder when needed. The temporary stream closes at the
    // end of the statement, so the text is on disk before the next click reads it.
    void writeHooks(const std::string& text) const {
        std::filesystem::create_directories(hookFile().parent_path());
        std::ofstream(hookFile(), std::ios::binary) << text;
    }
};

TEST_F(CursorSettingsFixture, WithoutASnapshotEverythingIsBeingCheckedAndNothingCanBeBound) {
    EXPECT_TRUE(view->readiness().text().startsWith("Keep Cursor open in your user session"));
    EXPECT_EQ(view->nativeHooks().guidance.text(), "Checking\u2026");
    EXPECT_EQ(view->desktopApprovals().guidance.text(), "Checking\u2026");
    EXPECT_FALSE(view->issue().isVisible());
    EXPECT_FALSE(view->useAccountButton().isEnabled());
    // Why it is disabled is written beside it, for the keyboard as for the pointer.
    EXPECT_TRUE(view->useAccountRow().reason().isVisible());
    EXPECT_EQ(
        view->useAccountRow().reason().text(),
        "Cursor has not reported a signed-in account yet: open Cursor, sign in, then press Refresh Cursor.");
    // Refresh needs no account, so it stays enabled with no reason beside it; it is also the step
    // the text above sends the user to.
    EXPECT_FALSE(view->refreshRow().reason().isVisible());
    EXPECT_TRUE(view->refreshButton().isEnabled());
    testing::saveScreenshot(*view, "cursor-setup");

    // Pressed all the same: refused before anything reaches the worker.
    view->model().useCurrentAccount();
    // Draining gives a wrongly sent command its chance to arrive; without it the empty list below
    // would prove nothing.
    drain(io);
    EXPECT_EQ(view->result().text(), "Cursor account is unavailable");
    EXPECT_TRUE(worker.sent.empty());

    view->accessibilityButton().click();
    // The callback runs within the click, so the count is read without draining.
    EXPECT_EQ(accessibilityRequests, 1);

    worker.state.desktopAvailable = false;
    // The snapshot has to exist before its issue can be written through the arrow on the next
    // line.
    worker.state.cursor = CursorSnapshot{};
    worker.state.cursor->issue = "Cursor is not running";
    publish();
    EXPECT_TRUE(view->readiness().text().startsWith("Return to your user session and unlock it."));
    EXPECT_EQ(view->issue().text(), "Cursor is not running");
}

TEST_F(CursorSettingsFixture, ACommandDisablesTheButtonsUntilItsReplyAndShowsItsOutcome) {
    worker.state.cursor = CursorSnapshot{};
    // A reported account is what enables the use-account button, and this same ID must come back
    // in the BindAccount command below.
    worker.state.cursor->accountID = "cursor-account";
    publish();
    // Holds the worker's first command, index 0, so the drain after the click returns with the
    // reply still outstanding and the page can be seen mid-command.
    testing::Gate& held = worker.hold(0);
    view->useAccountButton().click();
    drain(io);
    EXPECT_TRUE(view->progress().isVisible());
    // One running command disables all five, including the hook buttons, although those edit a
    // file and send the worker nothing.
    for (QPushButton* button :
         {&view->refreshButton(), &view->useAccountButton(), &view->reviewPromptButton(),
          &view->previewInstallButton(), &view->removeButton()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    // Asking for accessibility is no worker command, so a command in progress does not block it.
    EXPECT_TRUE(view->accessibilityButton().isEnabled());
    held.open();
    drain(io);
    EXPECT_EQ(view->result().text(), "Updated");
    EXPECT_FALSE(view->progress().isVisible());
    ASSERT_EQ(worker.commands.size(), 1u);
    EXPECT_EQ(worker.commands[0], WorkerCommand(workerCommand::Cursor{cursorCommand::BindAccount{
                                      .accountID = "cursor-account", .includedOnly = false}}));

    // Failures are keyed by command index from 0: BindAccount was 0, so the refresh is 1 and fails
    // with this text, which replaces "Updated".
    worker.failures[1] = "Cursor is busy";
    view->refreshButton().click();
    drain(io);
    EXPECT_EQ(view->result().text(), "Cursor is busy");
}

TEST_F(CursorSettingsFixture, AWaitingRunPromptIsVerifiedOnlyAfterItsConfirmation) {
    // Approvals off in the settings, or paused: the review cannot be asked for.
    EXPECT_TRUE(run(
        io, runtime->updateSettings([](AppSettings& settings) { settings.cursorApprovalsEnabled = false; })));
    // No Cursor snapshot was published here, so the button follows only the approvals setting and
    // the pause.
    EXPECT_FALSE(view->reviewPromptButton().isEnabled());
    EXPECT_TRUE(run(
        io, runtime->updateSettings([](AppSettings& settings) { settings.cursorApprovalsEnabled = true; })));
    EXPECT_TRUE(view->reviewPromptButton().isEnabled());
    EXPECT_TRUE(run(io, runtime->setPaused(true)));
    EXPECT_FALSE(view->reviewPromptButton().isEnabled());
    EXPECT_TRUE(run(io, runtime->setPaused(false)));
    // Stops the test here if the button is disabled: a click would then do nothing and there would
    // be no confirmation to look into.
    ASSERT_TRUE(view->reviewPromptButton().isEnabled());

    view->reviewPromptButton().click();
    ASSERT_TRUE(view->confirmation());
    EXPECT_EQ(view->confirmation()->windowTitle(), "Verify this waiting Cursor prompt?");
    testing::saveScreenshot(*view->confirmation(), "cursor-setup-verify-prompt");
    view->confirmation()->cancelButton().click();
    drain(io);
    EXPECT_EQ(view->confirmation(), nullptr);
    // Cancelling sends nothing and leaves no result, so the single command counted further down
    // can only come from the second, confirmed review.
    EXPECT_TRUE(worker.sent.empty());
    EXPECT_FALSE(view->result().isVisible());

    view->reviewPromptButton().click();
    // The button is found by its object name, so renaming it in the dialog makes this lookup
    // return null.
    view->confirmation()->findChild<QPushButton*>("cursorVerifyPrompt.verify")->click();
    drain(io);
    ASSERT_EQ(worker.commands.size(), 1u);
    EXPECT_EQ(worker.commands[0],
              WorkerCommand(workerCommand::Cursor{cursorCommand::QualifyCurrentDesktopApproval{}}));
    EXPECT_EQ(view->result().text(), QString::fromUtf8(CursorSetupModel::verifiedText.data()));
}

TEST_F(CursorSettingsFixture, HooksAreInstalledAsPreviewedAndAChangeAfterThePreviewIsRefused) {
    // Another tool's entry stands in the file from the start, so the preview can be seen to keep
    // it.
    writeHooks(R"({"version":1,"hooks":{"stop":[{"command":"/usr/local/bin/other-tool"}]}})");
    // The worker read the file before any install, and reads it again only every few seconds.
    worker.state.cursor = CursorSnapshot{};
    publish();
    EXPECT_TRUE(view->nativeHooks().guidance.text().startsWith("Not installed."));
    view->previewInstallButton().click();
    // The pointer is kept to show later that a refused apply leaves this very sheet open, not a
    // new one.
    ui::CursorHookPreviewSheet* sheet = view->previewSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(),
              QSize(ui::CursorHookPreviewSheet::sheetWidth, ui::CursorHookPreviewSheet::sheetHeight));
    EXPECT_EQ(sheet->headline().text(), "Install Corvane Cursor hooks");
    EXPECT_EQ(sheet->path().text().toStdString(), hookFile().string());
    EXPECT_EQ(sheet->applyButton().text(), "Install hooks");
    const QString previewed = sheet->preview().command();
    // The sheet shows exactly the text the installer would produce for the same helper path.
    EXPECT_EQ(previewed.toStdString(),
              runtime->cursorHookInstaller().preview(runtime->paths().helper(), true));
    EXPECT_TRUE(previewed.contains("other-tool"));
    testing::saveScreenshot(*sheet, "cursor-setup-hook-preview");

    // Changed after the preview: refused, the file as it was, the sheet still open.
    const std::string changed = R"({"version":1,"hooks":{"stop":[{"command":"/usr/local/bin/third"}]}})";
    writeHooks(changed);
    sheet->applyButton().click();
    EXPECT_EQ(view->result().text(), "Cursor hooks changed since preview; review a fresh preview");
    EXPECT_EQ(hookText(), changed);
    EXPECT_EQ(view->previewSheet(), sheet);

    // The open sheet still holds the outdated preview, so it is closed and a new one is opened,
    // built from the changed file.
    sheet->cancelButton().click();
    EXPECT_EQ(view->previewSheet(), nullptr);
    view->previewInstallButton().click();
    ASSERT_TRUE(view->previewSheet());
    // Copied before applying, because the sheet is gone afterwards and the file must then equal
    // what it showed.
    const std::string expected = view->previewSheet()->preview().command().toStdString();
    view->previewSheet()->applyButton().click();
    EXPECT_EQ(view->result().text(), "Cursor hooks installed");
    // The row above says the same at once, not "Not installed" until the worker reads the file.
    EXPECT_FALSE(worker.state.cursor->hooks.qualified);
    // The published snapshot still says not qualified, as the line above checks, so this text
    // comes from the install itself.
    EXPECT_EQ(view->nativeHooks().guidance.text(), "Cursor native hooks installed");
    EXPECT_EQ(view->previewSheet(), nullptr);
    EXPECT_EQ(hookText(), expected);
    EXPECT_FALSE(view->editHookNote().isVisible());

    // Removal shows the file without our entries and changes nothing until it is confirmed.
    view->removeButton().click();
    ASSERT_TRUE(view->previewSheet());
    EXPECT_EQ(view->previewSheet()->headline().text(), "Remove Corvane Cursor hooks");
    EXPECT_EQ(view->previewSheet()->applyButton().text(), "Remove hooks");
    EXPECT_EQ(hookText(), expected);
    view->previewSheet()->applyButton().click();
    EXPECT_EQ(view->result().text(), "Corvane Cursor hooks removed");
    // Again nothing was published: the removal alone turns the row back.
    EXPECT_TRUE(view->nativeHooks().guidance.text().startsWith("Not installed."));
    EXPECT_FALSE(hookText().find("corvane-hook") != std::string::npos);
}

// The install opens with its action ready for Return, which applies it; the removal opens on
// Cancel, so Return changes nothing there and only Tab to "Remove hooks" and Return removes them.
// Escape changes nothing in either.
TEST_F(CursorSettingsFixture, ReturnInTheReviewInstallsButNeverRemovesAndEscapeCancels) {
    const std::string other = R"({"version":1,"hooks":{"stop":[{"command":"/usr/local/bin/other-tool"}]}})";
    writeHooks(other);
    // The cases share one file and run in order, as the removal needs the entries the install
    // wrote. Each names the button that opens its sheet, the result text and whether our hook is
    // in the file afterwards.
    const struct {
        const char* name;
        QPushButton& (ui::CursorSettingsView::*open)();
        const char* result;
        bool hooked;
    } cases[] = {
        {"install", &ui::CursorSettingsView::previewInstallButton, "Cursor hooks installed", true},
        {"remove", &ui::CursorSettingsView::removeButton, "Corvane Cursor hooks removed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (view.get()->*c.open)().click();
        ASSERT_TRUE(view->previewSheet());
        const std::string before = hookText();
        // Keys go to whichever widget holds the sheet's focus, so the focus decides what Return
        // does, as it would for a user.
        QTest::keyClick(view->previewSheet()->focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(view->previewSheet(), nullptr);
        EXPECT_EQ(hookText(), before);

        (view.get()->*c.open)().click();
        ASSERT_TRUE(view->previewSheet());
        ui::CursorHookPreviewSheet& sheet = *view->previewSheet();
        // Only the removal takes this branch: Return first closes the sheet through Cancel with
        // the file unchanged, then the sheet is opened again to remove for real.
        if (!c.hooked) {
            EXPECT_EQ(sheet.focusWidget(), &sheet.cancelButton());
            QTest::keyClick(sheet.focusWidget(), Qt::Key_Return);
            EXPECT_EQ(view->previewSheet(), nullptr);
            EXPECT_EQ(hookText(), before);
            (view.get()->*c.open)().click();
            ASSERT_TRUE(view->previewSheet());
            // A new reference is needed, since the first one names the sheet that Return just
            // closed.
            ui::CursorHookPreviewSheet& again = *view->previewSheet();
            QTest::keyClick(again.focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(again.focusWidget(), &again.applyButton());
            QTest::keyClick(again.focusWidget(), Qt::Key_Return);
        } else {
            EXPECT_EQ(sheet.focusWidget(), &sheet.applyButton());
            QTest::keyClick(sheet.focusWidget(), Qt::Key_Return);
        }
        EXPECT_EQ(view->previewSheet(), nullptr);
        EXPECT_EQ(view->result().text(), c.result);
        // The helper's file name marks our entries: present after the install, absent after the
        // removal.
        EXPECT_EQ(hookText().find("corvane-hook") != std::string::npos, c.hooked);
        // The other tool's entry survives both.
        EXPECT_NE(hookText().find("other-tool"), std::string::npos);
    }
}

} // namespace
} // namespace corvane::cursorSettingsViewTests
