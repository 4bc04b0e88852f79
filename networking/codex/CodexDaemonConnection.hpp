#pragma once

#include "networking/codex/CodexAppServerConnection.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <string>

namespace corvane {

// A connection to the app-server daemon of the Codex command-line tool on its control socket,
// made the way the tool's own clients make it: a Unix socket connection (links at the path
// followed) to a peer that must run as this process's real user, upgraded to WebSocket ("GET /"),
// then one JSON-RPC message per WebSocket message. The daemon answers nothing else: it closes a
// connection that sends a JSON line instead. A message from the daemon of more than
// CodexAnswerReader::bufferLimit bytes is refused, as a line of that size would be.
class CodexDaemonConnection final : public CodexAppServerConnection {
public:
    // Connects to the socket at `path` and upgrades the connection. Throws Refusal
    // (unavailable) "Codex control socket is not owned by this user" for a peer of another user,
    // and "Codex control socket does not accept connections" when the connection or its upgrade
    // fails; a cancellation stays a cancellation.
    static asio::awaitable<std::unique_ptr<CodexDaemonConnection>> open(asio::any_io_executor executor,
                                                                        std::string path);
    ~CodexDaemonConnection() override;

    // Whether the daemon's end of the connection is still open, looked at without reading.
    bool running() const override;
    // Sends one message as compact JSON in one text message.
    asio::awaitable<void> write(const json::Json& message) override;
    asio::awaitable<CodexAnswer> answer(std::int64_t id) override;
    // Shuts the connection down in both directions: a read in progress ends with its end.
    void interrupt() override;
    // Shuts the connection down and closes it.
    asio::awaitable<void> stop() override;

private:
    struct Stream;

public:
    // Takes over a connection that open() made.
    explicit CodexDaemonConnection(std::unique_ptr<Stream> stream);

private:
    std::unique_ptr<Stream> stream_;
};

} // namespace corvane
