#include "engine/work/SourceStopCheck.hpp"

#include <utility>

namespace corvane {

SourceStopCheck::SourceStopCheck(Unbound unbound, Bound bound)
    : unbound_(std::move(unbound))
    , bound_(std::move(bound)) {}

boost::asio::awaitable<bool> SourceStopCheck::stopped(WorkTarget source, std::optional<std::string> turn,
                                                      ContinuationConfiguration configuration) const {
    if (bound_) {
        if (!turn || turn->empty())
            co_return false;
        co_return co_await bound_(std::move(source), std::move(*turn), std::move(configuration));
    }
    if (unbound_)
        co_return co_await unbound_(std::move(source), std::move(configuration));
    co_return false;
}

} // namespace corvane
