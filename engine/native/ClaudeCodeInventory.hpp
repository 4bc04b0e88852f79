#pragma once

#include "engine/native/NativeAccountInventory.hpp"
#include "networking/native/ClaudeCodeAccountSource.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <memory>

namespace corvane {

class AccountRoutingEngine;

// The inventory of the signed-in Claude Code account, for the native account inventory probe
// (30 seconds apart in the product): it reads the account from `source` on a thread of
// `executor` (never on a strand: the status command blocks for up to 12 s; cancelling the read
// stops it), and registers each read with account routing as discovered, without allowance and
// not qualified. A refused registration is dropped: the next read tries again. The routing engine
// is held for as long as the inventory.
class ClaudeCodeInventory final : public NativeAccountInventory {
public:
    ClaudeCodeInventory(boost::asio::any_io_executor executor,
                        std::shared_ptr<const ClaudeCodeAccountSource> source,
                        std::shared_ptr<AccountRoutingEngine> routing);

    boost::asio::awaitable<AccountContext> readAccount() override;
    boost::asio::awaitable<void> publish(AccountContext account) override;

private:
    boost::asio::any_io_executor executor_;
    std::shared_ptr<const ClaudeCodeAccountSource> source_;
    std::shared_ptr<AccountRoutingEngine> routing_;
};

} // namespace corvane
