#include "engine/sources/HookSource.hpp"

#include "networking/hook/HookServer.hpp"

#include <exception>
#include <string>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view listeningText = "Listening for agent permission requests";
constexpr std::string_view cannotListenText =
    "Could not listen for hooks — another copy of Corvane may be running";

} // namespace

HookSource::HookSource(const asio::any_io_executor& executor, std::shared_ptr<ApprovalEngine> engine,
                       std::filesystem::path socket, HookDecider::CursorDecision cursorDecision,
                       HookDecider::ClaudeEnabled claudeEnabled, HookDecider::CursorEnabled cursorEnabled)
    : Actor(executor)
    , engine_(engine)
    , socket_(std::move(socket))
    , decider_(std::make_shared<HookDecider>(std::move(engine), std::move(cursorDecision),
                                             std::move(claudeEnabled), std::move(cursorEnabled))) {}

HookSource::~HookSource() = default;

asio::awaitable<void> HookSource::start() {
    return onStrand([this]() -> asio::awaitable<void> {
        if (server_)
            co_return;
        co_await engine_->activate(SourceID::hooks);
        // The server's connections reach only the decider, which outlives every one of them. A
        // withdrawal cancels the decision, which is all the decider needs to know of it.
        // A request that found no place before its deadline is recorded by the decider too.
        auto server = std::make_unique<HookServer>(
            strand().get_inner_executor(), socket_,
            [decider = decider_](HookRequest request, HookPeer peer) {
                return decider->decide(std::move(request), peer);
            },
            nullptr, ServerTimeouts{},
            [decider = decider_](const HookRequest& request, const HookPeer&) {
                decider->unserved(request);
            });
        bool listening = false;
        try {
            server->start();
            listening = true;
        } catch (const std::exception&) {
            // The socket is in use or cannot be made; the status tells the user.
        }
        if (!listening) {
            const SourceStatus degraded = sourceStatus::Degraded{std::string(cannotListenText)};
            co_await engine_->setStatus(degraded, SourceID::hooks, false);
            co_return;
        }
        server_ = std::move(server);
        listening_ = true;
        const SourceStatus ready = sourceStatus::Ready{std::string(listeningText)};
        co_await engine_->setStatus(ready, SourceID::hooks, true);
    });
}

asio::awaitable<void> HookSource::stop() {
    return onStrand([this]() -> asio::awaitable<void> {
        co_await engine_->deactivate(SourceID::hooks, std::string(ApprovalEngine::sourceTurnedOff));
        if (!server_)
            co_return;
        const std::unique_ptr<HookServer> server = std::move(server_);
        listening_ = false;
        try {
            co_await server->stopAndWait();
        } catch (const std::exception&) {
            // Connections that outlive the wait end on their own.
        }
        const SourceStatus off = sourceStatus::Off{};
        co_await engine_->setStatus(off, SourceID::hooks, false);
    });
}

asio::awaitable<bool> HookSource::isListening() {
    co_return listening_.load();
}

} // namespace corvane
