#include "platform/process/LineReader.hpp"

#include "platform/process/ChildProcessError.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <utility>

namespace corvane::platform {

LineReader::LineReader(asio::posix::stream_descriptor& stream, std::size_t lineLimit,
                       Unterminated unterminated)
    : stream_(stream)
    , lineLimit_(lineLimit)
    , unterminated_(unterminated) {}

asio::awaitable<std::optional<std::string>> LineReader::next() {
    // Room for the longest line and its line feed, and not a byte more.
    const auto [error, length] = co_await asio::async_read_until(
        stream_, asio::dynamic_buffer(buffer_, lineLimit_ + 1), '\n', asio::as_tuple(asio::use_awaitable));
    if (!error) {
        if (length == buffer_.size()) {
            // The line is all that was read: hand the buffer itself over rather than a copy.
            std::string line = std::exchange(buffer_, std::string());
            line.pop_back();
            co_return line;
        }
        std::string line = buffer_.substr(0, length - 1);
        buffer_.erase(0, length);
        co_return line;
    }
    if (error == asio::error::eof) {
        if (buffer_.empty() || unterminated_ == Unterminated::discarded) {
            buffer_.clear();
            co_return std::nullopt;
        }
        co_return std::exchange(buffer_, std::string());
    }
    if (error == asio::error::not_found)
        throw ChildProcessError(ChildProcessError::Reason::outputTooLarge,
                                "A line of output is over " + std::to_string(lineLimit_) + " bytes.");
    throw boost::system::system_error(error);
}

} // namespace corvane::platform
