#pragma once

#include "tests/support/ChildProgram.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane::testing {

// One JSON-RPC "initialize" written as a JSON line, as a client that does not speak WebSocket
// writes it.
extern const std::string initializeLine;
// The HTTP request that upgrades a connection to the daemon to WebSocket.
extern const std::string upgradeRequest;

// What a Codex daemon's control socket sends back to initializeLine, until it closes the
// connection (or 5 seconds pass).
std::string replyToJSONLine(const std::filesystem::path& socket);

// "codex app-server proxy --sock <socket>" run with the bytes on its standard input and the
// environment given; its standard streams go through files in `scratch`.
ProgramRun runProxy(const std::filesystem::path& codex, const std::filesystem::path& socket,
                    std::map<std::string, std::string> environment, std::string input,
                    const std::filesystem::path& scratch);

// A bare WebSocket client of a Codex daemon's control socket, as the Codex tool's own clients
// speak to it: for tests that act as another client of the same daemon.
class DaemonProbe {
public:
    // Connects and upgrades; throws when either fails.
    explicit DaemonProbe(const std::filesystem::path& socket);
    ~DaemonProbe();
    DaemonProbe(const DaemonProbe&) = delete;
    DaemonProbe& operator=(const DaemonProbe&) = delete;

    // Sends a request and returns the message that answers it, passing over everything else.
    nlohmann::json request(const std::string& method, const nlohmann::json& params);
    void notify(const std::string& method);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    int nextID_ = 1;
};

} // namespace corvane::testing
