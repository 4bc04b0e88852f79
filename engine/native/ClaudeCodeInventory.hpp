#pragma once

#include "engine/EngineFacilities.hpp"
#include "engine/native/NativeAccountInventoryProbe.hpp"
#include "networking/native/ClaudeCodeAccountSource.hpp"

#include <memory>

namespace corvane {

class AccountRoutingEngine;

// One read of the account from `source` on a thread of `executor`; cancelling the caller stops
// the status command.
asio::awaitable<AccountContext> readClaudeCodeAccount(asio::any_io_executor executor,
                                                      std::shared_ptr<const ClaudeCodeAccountSource> source);

// Registers the account with routing as discovered, without allowance and not qualified; a
// refused registration is dropped (the next read tries again).
asio::awaitable<void> publishClaudeCodeAccount(AccountRoutingEngine& routing, AccountContext account);

// The probe that registers the signed-in Claude Code account with account routing: every
// `interval` seconds at most (30 in the product) of the facilities' clock's uptime, it reads the
// account from `source` on a thread of `executor` (never on a strand: the status command blocks
// for up to 12 s) and hands it to the routing engine as discovered, not yet qualified. Cancelling
// the read stops the status command. `routing` must outlive the probe.
std::shared_ptr<NativeAccountInventoryProbe>
makeClaudeCodeInventoryProbe(const asio::any_io_executor& executor, ClaudeCodeAccountSource source,
                             AccountRoutingEngine& routing, const EngineFacilities& facilities,
                             double interval = 30);

} // namespace corvane
