#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane::testing {

// What a Codex daemon's control socket sends back to one JSON-RPC "initialize" written as a JSON
// line instead of a WebSocket message, until it closes the connection (or 5 seconds pass).
std::string replyToJSONLine(const std::filesystem::path& socket);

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
