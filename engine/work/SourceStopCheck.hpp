#pragma once

#include "domain/agent/WorkTarget.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/work/SourceStopWatch.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

// Whether the source chat of a handoff has stopped, asked of the injected watch: a watch that
// needs the turn the chat last reported is asked only with one (without it the source counts as
// not stopped); with no watch, not stopped. Errors of the watch pass through unchanged.
class SourceStopCheck {
public:
    explicit SourceStopCheck(std::shared_ptr<SourceStopWatch> watch);

    boost::asio::awaitable<bool> stopped(WorkTarget source, std::optional<std::string> turn,
                                         ContinuationConfiguration configuration) const;

private:
    std::shared_ptr<SourceStopWatch> watch_;
};

} // namespace corvane
