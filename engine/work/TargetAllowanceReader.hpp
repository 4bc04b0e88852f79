#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/work/ContinuationConfiguration.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// Reads the allowance of the account behind one Codex target, where accounts are told apart;
// without one the queue-wide reading serves every target.
class TargetAllowanceReader {
public:
    virtual ~TargetAllowanceReader() = default;

    virtual boost::asio::awaitable<WorkAllowance> allowance(WorkTarget target,
                                                            ContinuationConfiguration configuration) = 0;

protected:
    TargetAllowanceReader() = default;
    TargetAllowanceReader(const TargetAllowanceReader&) = default;
    TargetAllowanceReader& operator=(const TargetAllowanceReader&) = default;
};

} // namespace corvane
