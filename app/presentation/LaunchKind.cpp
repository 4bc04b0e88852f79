/*
 * Recognises a login launch by finding one exact argument anywhere in the list, and lets the
 * dashboard open for an ordinary launch alone.
 */
#include "app/presentation/LaunchKind.hpp"

#include "platform/LoginItem.hpp"

#include <algorithm>

namespace corvane {

LaunchKind launchKind(const std::vector<std::string>& arguments) {
    const bool marked =
        std::ranges::find(arguments, platform::AutostartLoginItem::launchArgument) != arguments.end();
    return marked ? LaunchKind::loginItem : LaunchKind::ordinary;
}

bool opensDashboardAtLaunch(LaunchKind launch) {
    return launch == LaunchKind::ordinary;
}

} // namespace corvane
