#pragma once

#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>

namespace corvane {

class WorkerCommandDispatch;

// A worker command with the worker procedure the command table chose for it: what the worker
// runtime runs behind its gates, without looking at the command again.
struct WorkerCommandRoute {
    using Procedure = std::function<boost::asio::awaitable<WorkerSnapshot>(WorkerCommandDispatch&)>;

    // The command as it came, which the gates hold to the release scope.
    WorkerCommand command;
    // Whether the command may pass while a Cursor approval check starts.
    bool admittedDuringApprovalCheck = false;
    Procedure procedure;
};

} // namespace corvane
