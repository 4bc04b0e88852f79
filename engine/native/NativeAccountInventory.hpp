#pragma once

#include "domain/routing/AccountContext.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// Where the native account inventory probe reads an agent's signed-in account and where it records
// each read. Both calls run on the probe's caller's executor, not on the probe's strand.
class NativeAccountInventory {
public:
    virtual ~NativeAccountInventory() = default;

    // One read of the account from the agent's own tool; cancelling the caller stops it.
    virtual boost::asio::awaitable<AccountContext> readAccount() = 0;
    // Records one read; must not throw.
    virtual boost::asio::awaitable<void> publish(AccountContext account) = 0;
};

} // namespace corvane
