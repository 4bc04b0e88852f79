#pragma once

#include "app/presentation/DashboardRoute.hpp"

#include <string>

namespace corvane {

// One card of the overview's problems: what is wrong, and the page whose action button fixes it.
struct DashboardIssue {
    // A stable key of the issue's kind: "codex", "stale", "delivery", "storage", "task", "cursor",
    // "cursor-desktop", "claude-" and an index, "old-script", or "claude-hook".
    std::string id;
    std::string title;
    std::string detail; // shown through DashboardPresentation::cursorGuidance
    DashboardRoute route = DashboardRoute::overview;
    std::string actionTitle;

    friend bool operator==(const DashboardIssue&, const DashboardIssue&) = default;
};

} // namespace corvane
