/*
 * Polls a composer through caller-supplied functions until its text equals the expected message,
 * giving up after a bounded time or number of reads. The clock, the read and the wait are all
 * passed in, and taken by value so that the coroutine's frame owns them across suspensions.
 */
#include "domain/cursor/CursorDraftEntry.hpp"

#include "domain/text/Text.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

namespace corvane {
namespace {

constexpr int maximumReads = 40;
constexpr double readWindow = 2; // seconds after the first clock reading

} // namespace

boost::asio::awaitable<bool>
CursorDraftEntry::waitForExact(std::string expected, std::function<double()> now,
                               std::function<std::optional<std::string>()> read,
                               std::function<boost::asio::awaitable<void>()> wait) {
    namespace asio = boost::asio;
    const double start = now();
    for (int reads = 1;; ++reads) {
        const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
        if (cancellation.cancelled() != asio::cancellation_type::none) {
            throw boost::system::system_error(asio::error::operation_aborted);
        }
        const double elapsed = now() - start;
        // Phrased as what is allowed, so a NaN or negative elapsed time ends the polling: 1.9
        // continues, 2 does not.
        if (!(elapsed == 0 || (elapsed > 0 && elapsed < readWindow)))
            co_return false;
        const std::optional<std::string> draft = read();
        if (draft && text::canonicallyEqual(*draft, expected))
            co_return true;
        co_await wait();
        // Checked after the wait, so the fortieth mismatch is still followed by one.
        if (reads == maximumReads)
            co_return false;
    }
}

} // namespace corvane
