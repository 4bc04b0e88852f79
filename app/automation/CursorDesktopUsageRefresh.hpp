#pragma once

#include "app/automation/CursorDesktopDriverState.hpp"
#include "app/automation/CursorDesktopWindows.hpp"
#include "app/automation/CursorElementReader.hpp"
#include "domain/cursor/CursorAccount.hpp"
#include "domain/cursor/CursorUsageQualification.hpp"
#include "storage/cursor/CursorInstallation.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// The included-usage refresh: Cursor is made to fetch a new Plan & Usage snapshot through its own
// Settings ("Settings", then "General", then "Plan & Usage"), and the refresh waits until the
// snapshot in Cursor's state database was observed after the Settings press. Settings is closed
// again at every end once it was opened.
class CursorDesktopUsageRefresh {
public:
    CursorDesktopUsageRefresh(const CursorDesktopDriverState& state, const CursorElementReader& elements,
                              const CursorDesktopWindows& windows);

    // Waits until a snapshot observed at most 1 s before the Settings press is stored; `manual`
    // for the user's explicit check, which may bring Cursor's one window forward itself. On the
    // main executor.
    boost::asio::awaitable<void> run(CursorAccount account, CursorUsageQualification qualification,
                                     bool manual) const;
    // The account of the installation, read on the background executor.
    boost::asio::awaitable<CursorAccount> readCursorAccount(CursorInstallation of) const;

private:
    const CursorDesktopDriverState& state_;
    const CursorElementReader& elements_;
    const CursorDesktopWindows& windows_;
};

} // namespace corvane
