#pragma once

#include "domain/codex/CodexAnswer.hpp"
#include "platform/process/LineReader.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <cstdint>

namespace corvane {

namespace asio = boost::asio;

// Reads the app-server's output, one JSON value a line, and finds the answer to a request. Bytes
// read past that answer stay buffered for the next request.
class CodexAnswerReader {
public:
    // The most bytes held without a line feed: a line this long (without its line feed) is read
    // to its end; one byte more is refused.
    static constexpr std::size_t bufferLimit = 8 * 1024 * 1024;

    // The output must outlive the reader, and only the reader reads it.
    explicit CodexAnswerReader(asio::posix::stream_descriptor& output);

    // The answer to the request `id`, as CodexAnswer::from finds it in one line; every other
    // line is dropped. Throws Refusal (unavailable) "Codex connection closed" when the
    // output ends, is closed (also while the read waits) or cannot be read, json::DecodingError
    // for a line that is not JSON, DataFault (tooLarge) for more than bufferLimit bytes without a
    // line feed.
    asio::awaitable<CodexAnswer> answer(std::int64_t id);

private:
    asio::posix::stream_descriptor& output_;
    platform::LineReader lines_;
};

} // namespace corvane
