/*
 * Connects one callback to the change signals of several parts of the runtime and hands the
 * connections to the caller. The callback is not told which signal fired, so it has to read the
 * values afresh.
 */
#include "app/ui/DashboardObservation.hpp"

#include "app/ApprovalCoordinator.hpp"
#include "app/ContinuationCoordinator.hpp"
#include "app/SetupCoordinator.hpp"
#include "app/runtime/AppRuntime.hpp"

namespace corvane::ui {

std::vector<ChangeSignal::Connection> observeDashboard(const AppRuntime& runtime,
                                                       const std::function<void()>& changed) {
    std::vector<ChangeSignal::Connection> connections;
    for (ChangeSignal* signal :
         {&runtime.settings().changed(), &runtime.isPaused().changed(), &runtime.stopping().changed(),
          &runtime.adhocScriptRunning().changed(), &runtime.approvals()->snapshot().changed(),
          &runtime.approvals()->recent().changed(), &runtime.approvals()->unsaved().changed()})
        connections.push_back(signal->connect(changed));
    // Setup and continuation may be absent and are then skipped, unlike the approvals, which must
    // exist by now. One that appears after this call is not observed until the function is called
    // again.
    if (const auto& setup = runtime.setup())
        connections.push_back(setup->hookState().changed().connect(changed));
    if (const auto& continuation = runtime.continuation()) {
        for (ChangeSignal* signal :
             {&continuation->snapshot().changed(), &continuation->connected().changed(),
              &continuation->monitorIssue().changed()})
            connections.push_back(signal->connect(changed));
    }
    return connections;
}

} // namespace corvane::ui
