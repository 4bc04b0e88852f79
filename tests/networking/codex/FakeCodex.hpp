#pragma once

#include <filesystem>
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
    // Every line the fake read, as JSON, across all its starts.
    std::vector<nlohmann::json> received() const;

private:
    std::vector<nlohmann::json> log() const;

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

// A Unix socket bound at the path (its folders made), as the Codex daemon keeps one; closed with
// the object.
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
