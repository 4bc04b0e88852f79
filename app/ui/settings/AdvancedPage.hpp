#pragma once

#include "app/presentation/DashboardRoute.hpp"
#include "app/presentation/PlatformReach.hpp"
#include "app/ui/kit/CollapsibleGroup.hpp"
#include "app/ui/kit/StatusLine.hpp"
#include "app/ui/settings/ConfirmationWatch.hpp"
#include "app/ui/settings/NumberBox.hpp"
#include "app/ui/settings/SettingBinding.hpp"
#include "app/ui/settings/SettingsPage.hpp"
#include "app/ui/settings/SettingsSaveStatus.hpp"
#include "kit/ChangeSignal.hpp"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {
class AppRuntime;
class ContinuationCoordinator;
class DashboardNavigation;
} // namespace corvane

namespace corvane::ui {

class ClaudeSetupView;
class CursorSettingsView;

// A place on the Advanced page that another part of the application fills with its widget (a
// later fill replaces the earlier widget). A slot of its own on the page takes no room until it
// is filled; a slot that is a group's content is shown and hidden by its group.
struct AdvancedPageSlot final : QWidget {
    explicit AdvancedPageSlot(bool hiddenWhileEmpty = true);
    void fill(std::unique_ptr<QWidget> widget);

    QVBoxLayout layout{this};
    std::unique_ptr<QWidget> filled;

private:
    bool hiddenWhileEmpty_;
};

// The "Polling & approval timing" group's content: the two typed timing values (the screen check
// interval only where terminal screens are read), the approval countdown stepper, the validation line and the
// settings save status. The validation line keeps its room while hidden. The save status says what the
// last act in the group did: its "Saved" goes at the next keystroke in the group, and no earlier outcome
// shows beside a refusal of the typed values.
struct AdvancedTimingSection final : QWidget {
    AdvancedTimingSection(std::shared_ptr<AppRuntime> runtime, boost::asio::any_io_executor main,
                          PlatformReach reach);

    QVBoxLayout layout{this};
    QWidget fields;
    QFormLayout form{&fields};
    QLineEdit retryMinutes;
    QLineEdit pollSeconds;
    NumberBox countdown{2, 60};
    StatusLine fieldError;
    SettingsSaveStatus saveStatus;
    ConfirmationWatch acts{[this] { saveStatus.withdrawConfirmation(); }};
};

// The Advanced page: the Cursor and Claude Code setup groups, the account routing groups
// (filled in by their own widgets through the connection slots), the typed timing values with
// the approval countdown, and the diagnostics group. The two setup groups follow the
// navigation's setup section (at most one is open), and the page scrolls the section asked for
// from elsewhere to its top; a header pressed on the page stays where it was pressed.
class AdvancedPage final : public QWidget {
public:
    static constexpr std::string_view title = "Advanced";
    static constexpr std::string_view subtitle = "Connection checks and technical details.";

    // The runtime, the coordinator and the navigation outlive the page.
    AdvancedPage(std::shared_ptr<AppRuntime> runtime, std::shared_ptr<ContinuationCoordinator> continuation,
                 DashboardNavigation& navigation, boost::asio::any_io_executor main,
                 std::function<void()> enableCursorAccessibility,
                 PlatformReach reach = PlatformReach::thisSystem(), QWidget* parent = nullptr);
    ~AdvancedPage() override;

    // The account routing groups: "Connection details" (the section `connections`) and
    // "Connection checks & guided setup" (the section `qualification`), in that order after the
    // setup groups.
    void setConnectionDetails(std::unique_ptr<QWidget> group);
    void setConnectionChecks(std::unique_ptr<QWidget> group);
    // The content of the "Manual messages & diagnostics" group.
    void setDiagnostics(std::unique_ptr<QWidget> content);

    // Validates both typed timing values and saves them as one change, or shows why not.
    void commitTiming();
    // Puts the settings' timing values into the two fields, over any unsaved edit.
    void loadTiming();

    SettingsPage& frame() { return frame_; }
    CollapsibleGroup& cursorGroup() { return cursorGroup_; }
    CollapsibleGroup& claudeGroup() { return claudeGroup_; }
    CollapsibleGroup& timingGroup() { return timingGroup_; }
    CollapsibleGroup& diagnosticsGroup() { return diagnosticsGroup_; }
    CursorSettingsView& cursorSetup() const;
    ClaudeSetupView& claudeSetup() const;
    AdvancedTimingSection& timing() const { return timing_; }
    // The element that carries a section's scroll identity, none for a section the page lacks.
    QWidget* sectionElement(SetupSection section);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Scrolls the section's element to the top of the page, once the layout has settled.
    void scrollTo(std::optional<SetupSection> section);
    // Whether a group header on the page is being pressed: what changes now comes from the press.
    bool togglingByPress() const;
    void followSetupSection();

    std::shared_ptr<AppRuntime> runtime_;
    DashboardNavigation& navigation_;
    PlatformReach reach_;
    boost::asio::any_io_executor main_;
    QVBoxLayout layout_{this};
    SettingsPage frame_;
    QVBoxLayout contentLayout_{&frame_.content()};
    CollapsibleGroup cursorGroup_;
    CollapsibleGroup claudeGroup_;
    AdvancedPageSlot connectionDetails_;
    AdvancedPageSlot connectionChecks_;
    CollapsibleGroup timingGroup_;
    AdvancedTimingSection& timing_; // the timing group's content
    CollapsibleGroup diagnosticsGroup_;
    AdvancedPageSlot& diagnostics_; // the diagnostics group's content
    SettingBinding countdownBinding_;
    std::vector<ChangeSignal::Connection> observations_;
    QMetaObject::Connection focusChanges_;
};

} // namespace corvane::ui
