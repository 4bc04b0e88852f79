#pragma once

#include "domain/json/JSONValue.hpp"
#include "platform/process/LineReader.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

namespace asio = boost::asio;

// The app-server's answer to one request: its result, or the reason it gave for refusing it.
struct CodexAnswer {
    JSONValue result;                     // null when the answer carries none
    std::optional<std::string> rejection; // set when the answer carries a non-null "error"
};

// Reads the app-server's output, one JSON value a line, and finds the answer to a request. Bytes
// read past that answer stay buffered for the next request.
class CodexAnswerReader {
public:
    // The most bytes held without a line feed: a line this long (without its line feed) is read
    // to its end; one byte more is refused.
    static constexpr std::size_t bufferLimit = 8 * 1024 * 1024;

    // The output must outlive the reader, and only the reader reads it.
    explicit CodexAnswerReader(asio::posix::stream_descriptor& output);

    // The answer whose "id" is a number equal to `id`. Every other line (a notification, an
    // answer to an older request, an id that is not a number) is dropped. The answer's "error",
    // absent or null, means success with its "result" (null when absent); an "error" object with
    // a text "message" is rejected with that message, any other "error" with "Codex rejected the
    // request". Throws ContinuationFailure (unavailable) "Codex connection closed" when the output
    // ends or cannot be read, json::DecodingError for a line that is not JSON, HookWireError
    // (tooLarge) for more than bufferLimit bytes without a line feed.
    asio::awaitable<CodexAnswer> answer(std::int64_t id);

private:
    platform::LineReader lines_;
};

} // namespace corvane
