#pragma once

#include "networking/codex/CodexAppServerConnection.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <memory>
#include <string>

namespace corvane {

// A connection to the app-server daemon of the Codex command-line tool on its control socket,
// made the way the tool's own clients make it: a Unix socket connection (links at the path
// followed) to a peer that must run as this process's real user, upgraded to WebSocket ("GET /"),
// then one JSON-RPC message per WebSocket text message. The daemon answers nothing else: it closes
// a connection that sends a JSON line instead. A message from the daemon of more than
// CodexAnswerReader::bufferLimit bytes is refused, as a line of that size would be, and so is a
// binary message: the daemon speaks text only.
//
// The daemon's pings are answered as WebSocket asks, but a daemon that sends more than
// controlFrameLimit control frames while one answer is awaited is flooding the connection, and so
// is one whose messages take more than fragmentLimit reads of fewer than smallReadBytes each in that
// time (a message may come in any number of fragments, each read taking in part of one at most): the wait
// ends there, so that a flood costs a bounded amount of work and cannot keep a read alive. A message of the
// size limit read in large pieces costs none of them.
class CodexDaemonConnection final : public CodexAppServerConnection {
public:
    static constexpr std::size_t controlFrameLimit = 64;
    static constexpr std::size_t fragmentLimit = 4096;
    static constexpr std::size_t smallReadBytes = 512;

    // Nothing is connected until open().
    explicit CodexDaemonConnection(const asio::any_io_executor& executor);
    ~CodexDaemonConnection() override;

    // Connects to the socket at `path` and upgrades the connection. Throws Refusal
    // (unavailable) "Codex control socket is not owned by this user" for a peer of another user,
    // and "Codex control socket does not accept connections" when the connection or its upgrade
    // fails or is interrupted; a cancellation stays a cancellation. Never waits on the thread: a
    // daemon whose backlog is full keeps the connection waiting until interrupt().
    asio::awaitable<void> open(std::string path);

    // Whether the daemon's end of the connection is still open, looked at without reading.
    bool running() const override;
    // Sends one message as compact JSON in one text message.
    asio::awaitable<void> write(const json::Json& message) override;
    // As the connection promises; a binary message, more than controlFrameLimit control frames
    // before the answer, and more than fragmentLimit small reads before it, throw DataFault (invalid).
    asio::awaitable<CodexAnswer> answer(std::int64_t id) override;
    // Shuts the connection down in both directions and cancels what waits on it: an open(), a
    // write or a read in progress ends at once, whatever the daemon goes on sending.
    void interrupt() override;
    // Shuts the connection down and closes it.
    asio::awaitable<void> stop() override;

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

} // namespace corvane
