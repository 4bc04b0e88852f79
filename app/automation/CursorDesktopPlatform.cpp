#include "app/automation/CursorDesktopPlatform.hpp"

#include "domain/core/Clock.hpp"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

namespace corvane {

namespace asio = boost::asio;

std::function<asio::awaitable<void>(double)> continuousSleep(const Clock& clock) {
    return [&clock](double seconds) -> asio::awaitable<void> {
        // A monotonic timer stops while the machine sleeps; the continuous clock does not, so the
        // wait is measured on it and the timer only paces the checks.
        const double end = clock.continuous() + seconds;
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (double remaining = seconds; remaining > 0; remaining = end - clock.continuous()) {
            timer.expires_after(std::chrono::duration_cast<asio::steady_timer::duration>(
                std::chrono::duration<double>(std::min(remaining, 1.0))));
            co_await timer.async_wait(asio::use_awaitable);
        }
    };
}

} // namespace corvane
