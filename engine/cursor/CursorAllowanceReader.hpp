#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/cursor/CursorAccount.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// A reader of every target's allowance that takes the place of the backend's own readings (the
// account's included usage for a command-line chat, the desktop's for a desktop chat). A backend
// without one reads as described.
class CursorAllowanceReader {
public:
    virtual ~CursorAllowanceReader() = default;

    // The target's allowance for the signed-in account; throws when it cannot be read.
    virtual boost::asio::awaitable<WorkAllowance> read(CursorAccount account, AgentTargetIdentity target) = 0;
};

} // namespace corvane
