#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <memory>

namespace corvane {
class AppRuntime;
class Clock;
class ContinuationCoordinator;
class DashboardNavigation;
} // namespace corvane

namespace corvane::ui {

class AdvancedPage;

// Puts the account routing settings into the Advanced page's two connection slots, with their
// groups opening by the navigation's setup section, and the diagnostic actions into its
// "Manual messages & diagnostics" group, which tells the time a scheduled message goes at by the
// clock. The runtime, the coordinator and the navigation outlive the page.
void installAdvancedRoutingWidgets(AdvancedPage& page, const std::shared_ptr<AppRuntime>& runtime,
                                   const std::shared_ptr<ContinuationCoordinator>& continuation,
                                   DashboardNavigation& navigation, std::shared_ptr<const Clock> clock,
                                   const boost::asio::any_io_executor& main);

} // namespace corvane::ui
