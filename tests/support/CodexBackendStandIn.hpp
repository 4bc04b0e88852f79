#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::testing {

// A stand-in for the ChatGPT backend that the real Codex CLI talks to when it is signed in with a
// ChatGPT account, on 127.0.0.1 over HTTPS at a port the system picks, so that the CLI and its
// app-server daemon run offline. It answers the account check that routes the signed-in workspace
// to its backend (this stand-in), the usage read behind the app-server's rate-limit read, and the
// model's Responses API: a streamed (server-sent events) answer, or, while a usage limit holds,
// the 429 "usage_limit_reached" error with "resets_at" and "resets_in_seconds" and the rate-limit
// headers from which the CLI records its snapshot. The model answers answerText, or, when the last
// user message asks it to "Reply exactly" a word, that word, as a model following the request
// would. The Responses WebSocket is refused with 426, on which the CLI goes over to HTTPS at once.
// Every other path gets 404.
class CodexBackendStandIn {
public:
    using Clock = std::chrono::system_clock;

    CodexBackendStandIn();
    ~CodexBackendStandIn();
    CodexBackendStandIn(const CodexBackendStandIn&) = delete;
    CodexBackendStandIn& operator=(const CodexBackendStandIn&) = delete;

    // Makes `codexHome` (created when missing) a home signed in to a ChatGPT Plus account whose
    // backend is this stand-in: "auth.json", a "config.toml" naming the stand-in, its certificate
    // authority in "stand-in-authority.pem", and no first-run notices.
    void signIn(const std::filesystem::path& codexHome) const;
    // The variables that a codex process of that home needs besides HOME and PATH.
    std::map<std::string, std::string> environment(const std::filesystem::path& codexHome) const;

    // Refuses every model request with the usage limit, which it says resets at `resetsAt` (to
    // the whole second), until lift() is called: however slowly a CLI comes to its request, it
    // meets the limit, and the test says when the limit is over.
    void limit(Clock::time_point resetsAt);
    // Answers every model request from now on.
    void lift();
    // The reset of the last limit, in Unix seconds; 0 when none was set.
    std::int64_t resetsAt() const;

    // The bodies of the model requests received so far, in order, refused ones included.
    std::vector<nlohmann::json> modelRequests() const;
    // When each of those requests arrived.
    std::vector<Clock::time_point> modelRequestTimes() const;
    // Called on the stand-in's own thread with each model request's number (from 0) and body as it
    // arrives, before it is answered: what the test looks at while the request is under way.
    void onModelRequest(std::function<void(std::size_t number, const nlohmann::json& request)> observe);
    // The text of the last user message of a model request; empty when it has none.
    static std::string lastUserMessage(const nlohmann::json& request);

    // The text of every answer.
    static constexpr const char* answerText = "Done, from the stand-in.";
    // The signed-in account's email, which the app-server reports for the account.
    static constexpr const char* email = "user@example.com";

private:
    class Backend;
    std::unique_ptr<Backend> backend_;
};

} // namespace corvane::testing
