#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/cursor/CursorAccount.hpp"
#include "domain/cursor/CursorUsageQualification.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// The included usage that Cursor's desktop app shows for the account. Each call runs on its
// caller's executor; one that needs another moves there itself. A backend without one neither
// refreshes nor reads the desktop's usage.
class CursorDesktopUsage {
public:
    virtual ~CursorDesktopUsage() = default;

    // Has Cursor fetch its cached usage again; `manual` for the user's own request. Throws when
    // Cursor cannot be asked.
    virtual boost::asio::awaitable<void> refresh(CursorAccount account,
                                                 CursorUsageQualification qualification, bool manual) = 0;
    // The allowance the desktop shows for the chat's account; throws when it cannot be read.
    virtual boost::asio::awaitable<WorkAllowance> read(CursorAccount account, AgentTargetIdentity chat,
                                                       CursorUsageQualification qualification) = 0;
};

} // namespace corvane
