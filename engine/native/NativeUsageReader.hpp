#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/routing/AccountContext.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// The reader of a product's included usage, through which a command-line adapter learns how much
// of an account's allowance is left before it starts a run. It runs on the adapter's strand and
// leaves it only at its own awaits.
class NativeUsageReader {
public:
    virtual ~NativeUsageReader() = default;

    // The account's allowance as its usage service reports it now.
    virtual boost::asio::awaitable<WorkAllowance> includedUsage(AccountContext account) = 0;
};

} // namespace corvane
