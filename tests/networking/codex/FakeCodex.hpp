#pragma once

#include "tests/support/ChildProgram.hpp"

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane::testing {

// The fake codex app-server (tests/fakes/codex.cpp) installed as "codex" in a folder of the test,
// with its scenario and what it logged.
class FakeCodex {
public:
    struct Start {
        pid_t pid = 0;
        std::vector<std::string> arguments;
        std::optional<std::string> codexHome;
    };

    // Copies the built fake to folder/"codex".
    explicit FakeCodex(const std::filesystem::path& folder);

    const std::filesystem::path& program() const { return program_; }
    // Writes the scenario the fake answers from (see tests/fakes/codex.cpp).
    void scenario(const nlohmann::json& scenario) const;

    // Every start of the fake, in order.
    std::vector<Start> starts() const;
    // Every message the fake read (a line, or a WebSocket message of its daemon), as JSON, across
    // all its starts and connections.
    std::vector<nlohmann::json> received() const;
    // The number of WebSocket connections its daemon upgraded, across all its starts.
    std::size_t connections() const;
    // The number of connections its daemon closed without an answer for not being WebSocket.
    std::size_t refusals() const;
    // The number of connections whose end its daemon saw.
    std::size_t closings() const;
    // The fragments each of its daemon's floods of fragments wrote before it ended, in order.
    std::vector<std::size_t> floods() const;

    // Every record the fake logged, in order.
    std::vector<nlohmann::json> log() const;

private:
    std::filesystem::path program_;
};

// A "requests" entry of a scenario (see tests/fakes/codex.cpp): requests of the method whose
// params hold every member of `params` are answered with the results in turn, the last one
// answering the rest.
nlohmann::json answering(const std::string& method, nlohmann::json params,
                         const std::vector<nlohmann::json>& results);
// A "requests" entry whose requests the app-server refuses with the message.
nlohmann::json refusing(const std::string& method, nlohmann::json params, const std::string& message);
// The methods of the requests the fake received, in order (notifications left out).
std::vector<std::string> requestedMethods(const FakeCodex& codex);

// The fake run as the Codex daemon of a Codex home, as the real daemon lays itself out: it
// listens on a socket in a folder of its own ("codex app-server --listen unix://<socket>" with
// CODEX_HOME set) and the home's "app-server-control/app-server-control.sock" is a link to that
// socket. Runs from its construction, when it accepts connections, until stop() or the object's
// end, which end it and reap it.
class FakeCodexDaemon {
public:
    FakeCodexDaemon(const FakeCodex& codex, const std::filesystem::path& home);
    ~FakeCodexDaemon();
    FakeCodexDaemon(const FakeCodexDaemon&) = delete;
    FakeCodexDaemon& operator=(const FakeCodexDaemon&) = delete;

    // Ends the daemon and reaps it; the link and the socket file stay, as a daemon that died
    // leaves them.
    void stop();

private:
    std::unique_ptr<StartedProgram> program_;
};

// A Unix socket bound at the path (its folders made), nobody listening; closed with the object.
class BoundSocket {
public:
    explicit BoundSocket(const std::filesystem::path& path);
    ~BoundSocket();
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

private:
    int descriptor_;
};

// Whether a process with the id exists, as a zombie too.
bool processExists(pid_t pid);

} // namespace corvane::testing
