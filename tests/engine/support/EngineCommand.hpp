#pragma once

#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "engine/continuation/ContinuationEngine.hpp"

#include <boost/asio/awaitable.hpp>
#include <stdexcept>
#include <utility>
#include <variant>

namespace corvane::testing {

// The continuation engine's operation for a command a test holds as a whole worker command, as
// its tables of mixed commands do: the engine takes each of its own cases by its type.
inline boost::asio::awaitable<WorkerSnapshot> engineCommand(ContinuationEngine& engine,
                                                            WorkerCommand command) {
    return std::visit(
        [&engine]<class Case>(Case& each) -> boost::asio::awaitable<WorkerSnapshot> {
            if constexpr (ContinuationCommand<Case>)
                return engine.command(std::move(each));
            else
                throw std::logic_error("the continuation engine does not perform this command");
        },
        command);
}

} // namespace corvane::testing
