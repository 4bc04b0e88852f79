#pragma once

#include "domain/worker/WorkerCommand.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class ContinuationCoordinator;

// How one command of a settings model ended: the failure's description, none when the worker
// answered. The answer is the coordinator's published snapshot while `done` runs.
struct SettingsCommandOutcome {
    std::optional<std::string> failure{};
};

// Sends one worker command through the coordinator in a task of its own on the main executor and
// hands the outcome to `done` there. The task keeps the coordinator alive until the answer; the
// models pass a `done` that holds them weakly, so a model that went away meanwhile is left alone.
void sendSettingsCommand(const boost::asio::any_io_executor& main,
                         std::shared_ptr<ContinuationCoordinator> coordinator, WorkerCommand command,
                         std::function<void(SettingsCommandOutcome)> done);

} // namespace corvane
