#pragma once

#include "app/presentation/DashboardRoute.hpp"
#include "domain/approval/PromptIdentifiers.hpp"
#include "domain/core/Uuid.hpp"

#include <functional>

namespace corvane::ui {

// What the overview's buttons do. Each looks its id up again when it is clicked and does
// nothing when the thing is gone.
struct OverviewActions {
    std::function<void(DashboardRoute)> navigate;
    std::function<void(SetupSection)> setup;
    std::function<void(Uuid)> expedite;
    std::function<void(Uuid)> cancelRetry;
    std::function<void(const PromptID&)> cancelPrompt;
};

} // namespace corvane::ui
