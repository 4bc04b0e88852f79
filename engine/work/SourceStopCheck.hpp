#pragma once

#include "domain/agent/WorkTarget.hpp"
#include "domain/work/ContinuationConfiguration.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>

namespace corvane {

// Whether the source chat of a handoff has stopped, asked of the one of two injected checks that
// is present: the turn-bound check first (it needs the turn the chat last reported; without one
// the source counts as not stopped), else the unbound one; with neither, not stopped. Errors of
// the checks pass through unchanged.
class SourceStopCheck {
public:
    using Unbound = std::function<boost::asio::awaitable<bool>(WorkTarget, ContinuationConfiguration)>;
    using Bound =
        std::function<boost::asio::awaitable<bool>(WorkTarget, std::string turn, ContinuationConfiguration)>;

    SourceStopCheck(Unbound unbound, Bound bound);

    boost::asio::awaitable<bool> stopped(WorkTarget source, std::optional<std::string> turn,
                                         ContinuationConfiguration configuration) const;

private:
    Unbound unbound_;
    Bound bound_;
};

} // namespace corvane
