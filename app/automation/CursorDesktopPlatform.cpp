#include "app/automation/CursorDesktopPlatform.hpp"

#include "domain/core/Clock.hpp"
#include "platform/async/ContinuousTimer.hpp"

#include <boost/asio/this_coro.hpp>
#include <chrono>

namespace corvane {

namespace asio = boost::asio;

std::function<asio::awaitable<void>(double)> continuousSleep(const Clock& clock) {
    return [&clock](double seconds) -> asio::awaitable<void> {
        // The timer counts on while the machine sleeps, so one wait suffices; the clock's own
        // reading decides when the time has passed.
        const double end = clock.continuous() + seconds;
        platform::ContinuousTimer timer(co_await asio::this_coro::executor);
        for (double remaining = seconds; remaining > 0; remaining = end - clock.continuous()) {
            co_await timer.wait(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(remaining)));
        }
    };
}

} // namespace corvane
