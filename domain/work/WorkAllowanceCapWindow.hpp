#pragma once

#include "domain/core/EnumText.hpp"

#include <array>
#include <string_view>

namespace corvane {

// Which allowance windows the queue's cap applies to: every reported window, or only the weekly
// one (10080 minutes).
enum class WorkAllowanceCapWindow { allWindows, weekly };
BOOST_DESCRIBE_ENUM(WorkAllowanceCapWindow, allWindows, weekly)

inline constexpr std::array<WorkAllowanceCapWindow, 2> allWorkAllowanceCapWindows{
    WorkAllowanceCapWindow::allWindows, WorkAllowanceCapWindow::weekly};

constexpr std::string_view label(WorkAllowanceCapWindow window) {
    switch (window) {
    case WorkAllowanceCapWindow::allWindows:
        return "Every allowance window";
    case WorkAllowanceCapWindow::weekly:
        return "Weekly only";
    }
    return {};
}

} // namespace corvane
