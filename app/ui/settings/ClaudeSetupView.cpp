/*
 * Shows Claude Code's two prompt sources and their setup, and turns button presses into requests
 * to the setup coordinator. The constructor binds the switches to saved settings and subscribes to
 * the runtime's change signals; most of these run refresh(), which draws the rows again from
 * current values. A press goes the other way: press() finds the action behind the button and calls
 * the coordinator, whose changed state comes back through the signals. Installing and removing the
 * hook take a further step, since the coordinator's pending plan or removal makes showPlan() or
 * showRemoval() open a sheet, and only its answer goes ahead.
 */
#include "app/ui/settings/ClaudeSetupView.hpp"

#include "app/ApprovalCoordinator.hpp"
#include "app/SetupCoordinator.hpp"
#include "app/presentation/settings/ClaudeSetupPresentation.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/QtText.hpp"
#include "app/ui/settings/SettingsLookStyle.hpp"
#include "app/ui/settings/SettingsText.hpp"
#include "domain/core/PlatformWording.hpp"

namespace corvane::ui {
namespace {

using Presentation = ClaudeSetupPresentation;

void showBadge(SettingsRow& row, const BadgeLook& look) {
    row.badge().setText(QString::fromStdString(look.text));
    row.badge().setStyle(badgeStyle(look.style));
    row.badge().show();
}

// The row's value, or its buttons with their titles and accessibility identifiers.
void showRow(SettingsRow& row, const Presentation::Row& shown) {
    row.setValueText(QString::fromStdString(shown.value));
    // An empty value hides the label.
    row.value().setVisible(!shown.value.empty());
    // The row has two button slots and may need fewer. With one button in shown.buttons, slot 0 is
    // filled and slot 1 is hidden, and the loop moves on before it would read past the end of the
    // list.
    for (std::size_t index = 0; index < 2; ++index) {
        QPushButton& button = row.button(index);
        const bool present = index < shown.buttons.size();
        button.setVisible(present);
        if (!present)
            continue;
        button.setText(QString::fromStdString(shown.buttons[index].title));
        // One button serves different actions as the state changes, so its identifier has to
        // change together with its title.
        button.setObjectName(QString::fromStdString(shown.buttons[index].accessibilityID));
    }
}

void setCaption(QLabel& label, const QString& text) {
    // Plain text keeps QLabel from guessing that a text with angle brackets or ampersands is rich
    // text.
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setText(text);
    label.setFont(DesignFonts::caption2(label.font()));
    showAsSecondaryText(label);
}

} // namespace

ClaudeScreensSection::ClaudeScreensSection() {
    layout.setContentsMargins(16, 0, 0, 0);
    enabled.setObjectName("sources.iterm");
    setCaption(note,
               "Reads every iTerm2 session, including ssh sessions, for Claude Code's \"Do you want to "
               "proceed?\" prompt and answers it with option 1. Use observe-only to compare against another "
               "tool before switching over.");
    // The order here is the order on screen. The layout makes the widgets children of this
    // section, yet they are also its members: they are destroyed before the QWidget base and leave
    // its list of children then, so nothing is deleted twice.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{&enabled, &status, &automation, &observeOnly, &note})
        layout.addWidget(widget);
}

ClaudeHookSection::ClaudeHookSection() {
    layout.setContentsMargins(16, 0, 0, 0);
    setCaption(note, qText(platformText("Claude Code asks Corvane before showing its own prompt, in any "
                                        "terminal \u2014 Terminal, VS Code, Ghostty, iTerm2 \u2014 even with "
                                        "the screen locked. Sessions started before installing need a "
                                        "restart.")));
    // Set up by hand rather than with setCaption(), because refresh() picks this line's colour
    // from the tone of the result.
    selfTest.setTextFormat(Qt::PlainText);
    selfTest.setWordWrap(true);
    selfTest.setFont(DesignFonts::caption2(selfTest.font()));
    // Hook answering switched off and on changes the source's sentence: the row keeps the room of
    // the longest, so that the switch above does not move under the pointer.
    status.badge().keepRoomOfEarlierTexts();
    for (QWidget* widget : std::initializer_list<QWidget*>{&enabled, &status, &hook, &selfTest, &note})
        layout.addWidget(widget);
}

// The parameters are moved into runtime_ and main_, so the bindings must take the members, which
// are declared before them. The two static casts hold because the groups were given exactly these
// section types as their contents; another content type there needs the cast changed with it.
ClaudeSetupView::ClaudeSetupView(std::shared_ptr<AppRuntime> runtime, boost::asio::any_io_executor main,
                                 PlatformReach reach, QWidget* parent)
    : QWidget(parent)
    , runtime_(std::move(runtime))
    , main_(std::move(main))
    , screensGroup_("SSH and iTerm2 coverage", std::make_unique<ClaudeScreensSection>())
    , hooksGroup_("Local terminal coverage", std::make_unique<ClaudeHookSection>())
    , screens_(static_cast<ClaudeScreensSection&>(screensGroup_.content()))
    , hooks_(static_cast<ClaudeHookSection&>(hooksGroup_.content()))
    , reach_(reach)
    , observeOnlyBinding_(screens_.observeOnly, runtime_, main_, &AppSettings::iTermObserveOnly)
    , hooksBinding_(hooks_.enabled, runtime_, main_, &AppSettings::hooksEnabled) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(12);
    layout_.addWidget(&screensGroup_);
    layout_.addWidget(&hooksGroup_);
    message_.setTextFormat(Qt::PlainText);
    message_.setWordWrap(true);
    message_.setFont(DesignFonts::caption2(message_.font()));
    // Below the groups, the room waits for a first outcome: before one there is no gap there.
    message_.keepRoomOnceShown();
    layout_.addWidget(&message_);
    layout_.addStretch(1);
    screensGroup_.setExpanded(false);
    hooksGroup_.setExpanded(false);
    // The reach is settled at construction. Only a reach that includes terminal screens ties this
    // switch to its setting, which is why the binding is optional.
    if (reach_.terminalScreens) {
        screensBinding_.emplace(screens_.enabled, runtime_, main_, &AppSettings::iTermScreensEnabled);
    } else {
        // Nothing here can read a terminal's screen: one sentence says so and why, in place of
        // every control of the group, none of which could do anything.
        for (QWidget* unavailable : std::initializer_list<QWidget*>{
                 &screens_.enabled, &screens_.status, &screens_.automation, &screens_.observeOnly})
            unavailable->setVisible(false);
        screens_.note.setText(qText(terminalScreensUnavailableText));
    }

    // Only the slot and its row are fixed here, not an action: what slot 0 means depends on the
    // state at the time of the press, so press() looks it up then.
    for (std::size_t index = 0; index < 2; ++index) {
        QObject::connect(&screens_.automation.button(index), &QPushButton::clicked, this,
                         [this, index] { press(index, true); });
        QObject::connect(&hooks_.hook.button(index), &QPushButton::clicked, this,
                         [this, index] { press(index, false); });
    }

    SetupCoordinator& setup = *runtime_->setup();
    // One handler serves all of these signals, since refresh() reads each value afresh and need
    // not know which one changed. The connections are kept in observations_, the last member and
    // so the first destroyed, before the widgets and sheets that the handlers touch.
    for (ChangeSignal* signal :
         {&runtime_->approvals()->snapshot().changed(), &runtime_->isPaused().changed(),
          &runtime_->settings().changed(), &setup.automation().changed(), &setup.hookState().changed(),
          &setup.selfTestPassed().changed(), &setup.message().changed()})
        observations_.push_back(signal->connect([this] { refresh(); }));
    // Plan and removal stay out of refresh() because their handlers dismiss and rebuild a sheet:
    // an engine snapshot or a settings change must not replace a sheet the user is reading.
    observations_.push_back(setup.hookPlan().changed().connect([this] { showPlan(); }));
    observations_.push_back(setup.hookRemoval().changed().connect([this] { showRemoval(); }));
    // The first drawing is made by hand from the values as they stand. A plan or removal already
    // pending opens its sheet here.
    refresh();
    showPlan();
    showRemoval();
}

// Draws the badges, rows, test result and message again, whichever value changed. It calls no
// action of the coordinator, so it can run at any time and any number of times.
void ClaudeSetupView::refresh() {
    SetupCoordinator& setup = *runtime_->setup();
    const EngineSnapshot& snapshot = runtime_->approvals()->snapshot().get();
    const bool paused = runtime_->isPaused().get();
    const bool hooksEnabled = runtime_->settings().get().hooksEnabled;
    showBadge(hooks_.status,
              Presentation::hookSourceBadge(snapshot, paused, hooksEnabled, setup.hookState().get()));
    if (reach_.terminalScreens) {
        showBadge(screens_.status, Presentation::sourceBadge(snapshot, SourceID::iTermScreens, paused));
        showRow(screens_.automation, Presentation::automationRow(setup.automation().get()));
    }
    showRow(hooks_.hook, Presentation::hookRow(setup.hookState().get()));

    const auto selfTest =
        Presentation::selfTestLine(setup.hookState().get(), setup.selfTestPassed().get(), hooksEnabled);
    // The result comes and goes with each test and each switch of hook answering; its room stays
    // while the hook is installed, the one state that shows it.
    hooks_.selfTest.setKeepsRoom(setup.hookState().get() == ClaudeHookInstaller::State::installed);
    hooks_.selfTest.setVisible(selfTest.has_value());
    if (selfTest) {
        hooks_.selfTest.setText(QString::fromStdString(selfTest->text));
        setTextColor(hooks_.selfTest, toneColor(selfTest->tone, textPalette(hooks_.selfTest)));
    }
    const auto& message = setup.message().get();
    // Visibility follows whether there is a message, not whether its text is empty; without one
    // the old text is cleared too.
    message_.setText(message ? QString::fromStdString(*message) : QString());
    message_.setVisible(message.has_value());
}

// Works out the row again from the current state with the same presentation function that
// refresh() titles the buttons with, so slot and action match. A new button therefore needs its
// action in the presentation and a case in the switch below.
void ClaudeSetupView::press(std::size_t rowButton, bool automationRow) {
    if (automationRow && !reach_.terminalScreens)
        return;
    SetupCoordinator& setup = *runtime_->setup();
    const Presentation::Row row = automationRow ? Presentation::automationRow(setup.automation().get())
                                                : Presentation::hookRow(setup.hookState().get());
    // The state may offer fewer buttons than there are slots: with one button, slot 1 gives 1 >= 1
    // and the press is dropped instead of reading past the list.
    if (rowButton >= row.buttons.size())
        return;
    switch (row.buttons[rowButton].action) {
    case Presentation::Action::openPrivacySettings:
        setup.openPrivacySettings();
        break;
    case Presentation::Action::requestAutomation:
        setup.requestAutomation();
        break;
    // Preparing changes nothing on its own: the plan set by the coordinator brings up the review
    // sheet in showPlan(), and install() runs only from there. Removal below takes the same two
    // steps through showRemoval().
    case Presentation::Action::prepareHookPlan:
        setup.prepareHookPlan();
        break;
    case Presentation::Action::selfTest:
        setup.selfTest();
        break;
    case Presentation::Action::remove:
        setup.prepareHookRemoval();
        break;
    }
}

// Makes the sheet match the pending plan. An empty plan only dismisses the sheet, which is also
// how a cancelled review ends: the sheet's second callback clears the plan, and that change leads
// back here.
void ClaudeSetupView::showPlan() {
    SetupCoordinator& setup = *runtime_->setup();
    const auto& plan = setup.hookPlan().get();
    dismissSheet(planSheet_); // a new plan replaces the sheet of an earlier one
    if (!plan)
        return;
    // The callbacks capture `setup` by reference, but it is itself a reference, so they reach the
    // coordinator and not a local of this call. The coordinator must outlive the sheet.
    planSheet_ = std::make_unique<HookPlanSheet>(
        *plan, [&setup] { setup.install(); }, [&setup] { setup.hookPlan().set(std::nullopt); }, this);
    planSheet_->setWindowModality(Qt::WindowModal);
    planSheet_->show();
}

// Works as showPlan() does, for the pending removal: each change dismisses the question on screen,
// and a new one is asked only if a removal is waiting.
void ClaudeSetupView::showRemoval() {
    SetupCoordinator& setup = *runtime_->setup();
    const auto& removal = setup.hookRemoval().get();
    dismissSheet(removalQuestion_);
    if (!removal)
        return;
    removalQuestion_ =
        openConfirmation(*this,
                         {.title = "Remove Corvane's hook?",
                          .message = QString::fromStdString(Presentation::removalConfirmation(*removal)),
                          .action = "Remove"},
                         [this](bool remove) {
                             // Cancel, Escape and closing the dialog all arrive as false, and each
                             // has to reach cancelHookRemoval() so that the coordinator learns the
                             // question was answered.
                             SetupCoordinator& coordinator = *runtime_->setup();
                             if (remove)
                                 coordinator.removeHook();
                             else
                                 coordinator.cancelHookRemoval();
                         });
    removalQuestion_->setObjectName("hookRemoval");
    removalQuestion_->actionButton().setObjectName("hookRemoval.remove");
}

} // namespace corvane::ui
