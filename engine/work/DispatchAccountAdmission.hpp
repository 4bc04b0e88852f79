#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// Admits a dispatch of the work queue on an account: given the target and the allowance read for
// it, the id of the account context the dispatch goes out on, or a refusal that says why the task
// waits. Without one the queue's allowance gate alone decides.
class DispatchAccountAdmission {
public:
    virtual ~DispatchAccountAdmission() = default;

    virtual boost::asio::awaitable<Uuid> admit(WorkTarget target, WorkAllowance allowance) = 0;

protected:
    DispatchAccountAdmission() = default;
    DispatchAccountAdmission(const DispatchAccountAdmission&) = default;
    DispatchAccountAdmission& operator=(const DispatchAccountAdmission&) = default;
};

} // namespace corvane
