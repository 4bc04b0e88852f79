#include "engine/sources/HookSource.hpp"

#include "domain/hook/HookPeer.hpp"
#include "domain/hook/HookRequest.hpp"
#include "networking/hook/HookServer.hpp"

#include <atomic>
#include <boost/asio/post.hpp>
#include <exception>
#include <string>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view listeningText = "Listening for agent permission requests";
constexpr std::string_view cannotListenText =
    "Could not listen for hooks — another copy of Corvane may be running";

} // namespace

// The state of a HookSource and the bodies of its operations, apart from the source object: a
// start or a stop in flight holds the core until it has ended. Used on the source's strand only,
// but for `listening_`.
class HookSource::Core {
public:
    Core(asio::any_io_executor executor, std::shared_ptr<ApprovalEngine> engine, std::filesystem::path socket,
         std::shared_ptr<HookDecider> decider)
        : executor_(std::move(executor))
        , engine_(std::move(engine))
        , socket_(std::move(socket))
        , decider_(std::move(decider)) {}

    asio::awaitable<void> startOnStrand();
    asio::awaitable<void> stopOnStrand();
    // Stops the server for good without waiting, as the source's destructor asks; a start in
    // flight listens no more.
    void abandon();

    std::atomic<bool> listening_{false}; // whether server_ is held, for isListening()

private:
    const asio::any_io_executor executor_; // the server's
    const std::shared_ptr<ApprovalEngine> engine_;
    const std::filesystem::path socket_;
    const std::shared_ptr<HookDecider> decider_;
    std::unique_ptr<HookServer> server_;
    bool abandoned_ = false;
};

HookSource::HookSource(const asio::any_io_executor& executor, std::shared_ptr<ApprovalEngine> engine,
                       std::filesystem::path socket, HookDecider::CursorDecision cursorDecision,
                       HookDecider::ClaudeEnabled claudeEnabled, HookDecider::CursorEnabled cursorEnabled)
    : Actor(executor) {
    auto decider = std::make_shared<HookDecider>(engine, std::move(cursorDecision), std::move(claudeEnabled),
                                                 std::move(cursorEnabled));
    core_ = std::make_shared<Core>(strand().get_inner_executor(), std::move(engine), std::move(socket),
                                   std::move(decider));
}

HookSource::~HookSource() {
    // An operation in flight holds the core and finds it abandoned where it resumes; the last
    // holder, or this handler when none is left, frees it.
    asio::post(strand(), [core = std::move(core_)] { core->abandon(); });
}

asio::awaitable<void> HookSource::start() {
    return onStrand([core = core_] { return core->startOnStrand(); });
}

asio::awaitable<void> HookSource::stop() {
    return onStrand([core = core_] { return core->stopOnStrand(); });
}

asio::awaitable<bool> HookSource::isListening() {
    co_return core_->listening_.load();
}

void HookSource::Core::abandon() {
    abandoned_ = true;
    listening_ = false;
    if (server_)
        server_->stop();
    server_.reset();
}

asio::awaitable<void> HookSource::Core::startOnStrand() {
    if (server_ || abandoned_)
        co_return;
    co_await engine_->activate(SourceID::hooks);
    // The source may have gone while the engine answered: nothing is to listen for it then.
    if (abandoned_)
        co_return;
    // The server's connections reach only the decider, which outlives every one of them. A
    // withdrawal cancels the decision, which is all the decider needs to know of it.
    // A request that found no place before its deadline, or that was read only after its hook
    // had gone, is recorded by the decider too, and so is what became of each answer.
    auto server = std::make_unique<HookServer>(
        executor_, socket_,
        [decider = decider_](HookRequest request, HookPeer peer) {
            return decider->decide(std::move(request), peer);
        },
        nullptr, ServerTimeouts{},
        [decider = decider_](const HookRequest& request, const HookPeer&, HookServer::Unhandled why) {
            if (why == HookServer::Unhandled::hookGone)
                decider->abandoned(request);
            else
                decider->unserved(request);
        },
        [decider = decider_](const Uuid& requestID, HookServer::Delivery delivery) {
            decider->answered(requestID, delivery);
        });
    bool started = false;
    try {
        server->start();
        started = true;
    } catch (const std::exception&) {
        // The socket is in use or cannot be made; the status tells the user.
    }
    if (!started) {
        const SourceStatus degraded = sourceStatus::Degraded{std::string(cannotListenText)};
        co_await engine_->setStatus(degraded, SourceID::hooks, false);
        co_return;
    }
    server_ = std::move(server);
    listening_ = true;
    const SourceStatus ready = sourceStatus::Ready{std::string(listeningText)};
    co_await engine_->setStatus(ready, SourceID::hooks, true);
}

asio::awaitable<void> HookSource::Core::stopOnStrand() {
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
}

} // namespace corvane
