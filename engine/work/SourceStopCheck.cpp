/*
 * Asks an optional watch whether a source chat has stopped, and answers false itself when it has
 * no watch or lacks a turn the watch needs.
 */
#include "engine/work/SourceStopCheck.hpp"

#include <utility>

namespace corvane {

SourceStopCheck::SourceStopCheck(std::shared_ptr<SourceStopWatch> watch)
    : watch_(std::move(watch)) {}

boost::asio::awaitable<bool> SourceStopCheck::stopped(WorkTarget source, std::optional<std::string> turn,
                                                      ContinuationConfiguration configuration) const {
    if (!watch_)
        co_return false;
    // An empty turn counts as a missing one.
    if (watch_->needsTurn() && (!turn || turn->empty()))
        co_return false;
    co_return co_await watch_->stopped(std::move(source), std::move(turn), std::move(configuration));
}

} // namespace corvane
