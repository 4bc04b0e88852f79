#pragma once

#include "domain/agent/WorkTarget.hpp"
#include "domain/work/ContinuationConfiguration.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

namespace corvane {

// Tells whether the source chat of a handoff has stopped, as the backend that reads the chat's
// history sees it. A watch that judges by the turn the chat last reported says so; the queue then
// asks it only when it knows that turn.
class SourceStopWatch {
public:
    virtual ~SourceStopWatch() = default;

    // Whether the watch needs the source's last reported turn to answer.
    virtual bool needsTurn() const = 0;
    // Whether the source has stopped; `turn` is the turn it last reported, when known (always
    // known and not empty for a watch that needs it).
    virtual boost::asio::awaitable<bool> stopped(WorkTarget source, std::optional<std::string> turn,
                                                 ContinuationConfiguration configuration) = 0;

protected:
    SourceStopWatch() = default;
    SourceStopWatch(const SourceStopWatch&) = default;
    SourceStopWatch& operator=(const SourceStopWatch&) = default;
};

} // namespace corvane
