#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/Date.hpp"
#include "engine/cursor/CursorBackendState.hpp"
#include "engine/cursor/CursorSnapshotRefresh.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>

namespace corvane {

// The Cursor backend's usage and allowance: the included-allowance reading of one target, admitted
// for its next send; the user's confirmed monthly limit; and the refresh of Cursor's own usage
// cache when its reading has gone stale.
class CursorUsageReading {
public:
    CursorUsageReading(CursorBackendState& state, CursorSnapshotRefresh& refresh);

    // Reads the target's included allowance after a forced refresh and admits it for the target's
    // next send; a failed reading removes the admission. The account must be the bound one.
    boost::asio::awaitable<WorkAllowance> admit(const AgentTargetIdentity& identity);
    // A verified chat of the bound account on which its allowance can be read: a preflighted
    // desktop chat first, else a command-line chat of the installed agent tool once that surface
    // is qualified.
    std::optional<AgentTargetIdentity> inventoryTarget() const;
    // Records the user's confirmed included monthly limit (1 to 1,000,000,000 cents) once Cursor's
    // own reading accepts it.
    boost::asio::awaitable<void> qualify(std::int64_t includedMonthlyLimitCents);
    // The user-requested refresh and check of the selected desktop chat's reading, which renews
    // the stored qualification from the account.
    boost::asio::awaitable<void> refreshForQualification();
    // Has Cursor refresh its cached usage when the cached reading is stale: 30 s after an attempt
    // and 300 s after a success at the earliest, one at a time. Never fails; the outcome is also
    // published in the snapshot.
    boost::asio::awaitable<AgentCapability> refreshIfNeeded();

private:
    boost::asio::awaitable<AgentCapability> refreshNativeUsage();

    CursorBackendState& state_;
    CursorSnapshotRefresh& refresh_;
    std::optional<Date> nextUsageRefresh_; // no automatic usage refresh before then
    bool refreshingUsage_ = false;
};

} // namespace corvane
