#pragma once

#include "domain/codex/CodexAnswer.hpp"
#include "domain/json/JsonFwd.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>

namespace corvane {

namespace asio = boost::asio;

// One open connection to a Codex app-server, whatever carries it: JSON-RPC messages out, the
// answer to a request in. Only the client that made it uses it, one request at a time.
class CodexAppServerConnection {
public:
    virtual ~CodexAppServerConnection() = default;

    // Whether the connection can still carry a request: the peer has not gone away.
    virtual bool running() const = 0;

    // Sends one message. A failed write throws boost::system::system_error unchanged.
    virtual asio::awaitable<void> write(const json::Json& message) = 0;

    // The answer to the request `id` (see CodexAnswer::from); every other message is dropped.
    // Throws Refusal (unavailable) "Codex connection closed" when the connection ends
    // or cannot be read, json::DecodingError for a message that is not JSON, DataFault
    // (tooLarge) for a message beyond the connection's size limit. A cancelled read stays a
    // cancellation.
    virtual asio::awaitable<CodexAnswer> answer(std::int64_t id) = 0;

    // Ends the connection without waiting: a read in progress ends with "Codex connection closed".
    virtual void interrupt() = 0;

    // Ends the connection as interrupt() does and waits until nothing of it is left running.
    virtual asio::awaitable<void> stop() = 0;

protected:
    CodexAppServerConnection() = default;
    CodexAppServerConnection(const CodexAppServerConnection&) = delete;
    CodexAppServerConnection& operator=(const CodexAppServerConnection&) = delete;
};

} // namespace corvane
