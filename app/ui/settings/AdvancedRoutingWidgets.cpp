/*
 * Builds the account routing groups and the diagnostics view and hands each to its slot on the
 * page, which then owns it. Both routing groups share one settings object, and that object reads
 * and changes the open setup section through the navigation. A link elsewhere and a change made in
 * the settings therefore meet in the same navigation state.
 */
#include "app/ui/settings/AdvancedRoutingWidgets.hpp"

#include "app/DashboardNavigation.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/settings/AccountRoutingSettings.hpp"
#include "app/settings/AdvancedDiagnosticActions.hpp"
#include "app/settings/CodexSetupLookup.hpp"
#include "app/ui/settings/AdvancedDiagnosticsView.hpp"
#include "app/ui/settings/AdvancedPage.hpp"
#include "app/ui/settings/CodexConnectionView.hpp"
#include "app/ui/settings/ConnectionChecksGroup.hpp"
#include "app/ui/settings/ConnectionDetailsView.hpp"
#include "app/ui/settings/SetupSectionGroup.hpp"
#include "domain/core/PlatformWording.hpp"

namespace corvane::ui {

void installAdvancedRoutingWidgets(AdvancedPage& page, const std::shared_ptr<AppRuntime>& runtime,
                                   const std::shared_ptr<ContinuationCoordinator>& continuation,
                                   DashboardNavigation& navigation, std::shared_ptr<const Clock> clock,
                                   const boost::asio::any_io_executor& main) {
    // Both callbacks hold the navigation by reference, so it must live as long as the settings
    // object.
    auto settings = AccountRoutingSettings::create(
        main, continuation,
        {[&navigation] { return navigation.setupSection().get(); },
         [&navigation](std::optional<SetupSection> section) { navigation.setSetupSection(section); }});
    ChangeSignal& focusChanged = navigation.setupSection().changed();
    // Held as a plain QWidget so that the branch below can move the view into its wrapper and keep
    // the result in the same variable.
    std::unique_ptr<QWidget> details = std::make_unique<ConnectionDetailsView>(settings, main);
    // On Linux the user installs the Codex CLI and starts its daemon: the group first shows
    // what this computer has of them.
    if (!builtForTheMac)
        details = std::make_unique<CodexConnectionDetails>(
            CodexSetupLookup::create(main, runtime->background(), continuation), std::move(details));
    // Until this fill the page has no element for the section, and scrolling to it does nothing.
    page.setConnectionDetails(std::make_unique<SetupSectionGroup>(
        settings, SetupSection::connections, "Connection details", std::move(details), focusChanged));
    page.setConnectionChecks(std::make_unique<ConnectionChecksGroup>(settings, focusChanged));
    // The setup coordinator is dereferenced here, so it must exist before this call.
    page.setDiagnostics(std::make_unique<AdvancedDiagnosticsView>(
        AdvancedDiagnosticActions::create(main, continuation, runtime->isPaused(), std::move(clock)),
        *runtime->setup(), DashboardDialogs::standard()));
}

} // namespace corvane::ui
