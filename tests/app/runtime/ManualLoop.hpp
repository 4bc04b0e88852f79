#pragma once

// A periodic loop for tests: its clock reads a number the test moves, and its timer never fires by
// itself, so the test runs each beat with PeriodicLoop::beat().

#include "app/runtime/PeriodicLoop.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

namespace corvane::testing {

// Reads the test's number; its sleep lasts until it is cancelled.
class ManualLoopClock final : public LoopClock {
public:
    explicit ManualLoopClock(const double& now)
        : now_(now) {}

    double now() const override { return now_; }

    boost::asio::awaitable<void> sleep(double) override {
        namespace asio = boost::asio;
        asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
        co_await never.async_wait(asio::use_awaitable);
    }

private:
    const double& now_;
};

inline std::shared_ptr<PeriodicLoop> manualLoop(const boost::asio::any_io_executor& executor,
                                                const double& now, double periodSeconds = 5) {
    return PeriodicLoop::create(executor, periodSeconds, std::make_shared<ManualLoopClock>(now));
}

} // namespace corvane::testing
