#include "networking/hook/HookServer.hpp"

#include "domain/core/WireError.hpp"
#include "domain/hook/HookFrame.hpp"
#include "domain/hook/HookReceipt.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/text/Graphemes.hpp"
#include "networking/socket/LocalConnection.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "networking/socket/SocketListener.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "platform/socket/PeerCredentials.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

namespace corvane {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// A request is read as deep as the hook read its payload, and the levels around it.
constexpr json::ParseOptions requestParsing{.maximumDepth = HookPayload::parsing.maximumDepth +
                                                            HookRequest::wrappingDepth};

// Hands a request that could not be handled to the owner, where it asked for such requests.
void handOver(const HookServer::Unserved& unserved, const HookRequest& request, const HookPeer& peer,
              HookServer::Unhandled why) {
    if (!unserved)
        return;
    try {
        unserved(request, peer, why);
    } catch (...) {
        // Not handled is all there is to say.
    }
}

} // namespace

// The requests turned away for want of a place that no connection has brought back yet, each
// followed until a moment after its deadline: then it is handed to `unserved`, once. Its
// operations may be called from any connection's strand; they do their work on its own.
class HookServer::TurnedAway : public std::enable_shared_from_this<TurnedAway> {
public:
    // The most requests followed at once, and the most bytes of their texts kept in all: a flood
    // of connections cannot make it hold more.
    static constexpr std::size_t limit = 256;
    static constexpr std::size_t keptBytesLimit = 4 * 1024 * 1024;
    // The most bytes kept of any one text of a request, as wherever a request is cut.
    static constexpr std::size_t keptTextBytes = HookRequest::keptTextBytes;

    TurnedAway(const asio::any_io_executor& executor, Unserved unserved)
        : strand_(asio::make_strand(executor))
        , unserved_(std::move(unserved)) {}

    // The request of the body as it is followed: every text of it cut to keptTextBytes, and the
    // size of what is kept.
    static std::pair<HookRequest, std::size_t> kept(std::string_view body) {
        json::Json document = json::parse(body, requestParsing);
        shorten(document);
        const std::string text = json::write(document);
        return {json::decode<HookRequest>(json::parse(text, requestParsing)), text.size()};
    }

    // Follows the request unless it is followed already or there is no more room.
    void add(HookRequest request, std::size_t bytes, HookPeer peer) {
        asio::post(strand_, [self = shared_from_this(), request = std::move(request), bytes, peer]() mutable {
            if (self->stopped_ || self->followed_.size() >= limit ||
                self->keptBytes_ + bytes > keptBytesLimit || self->followed_.contains(request.id))
                return;
            const Uuid id = request.id;
            auto timer = std::make_unique<asio::steady_timer>(self->strand_, deadlineAfter(request.deadline) +
                                                                                 afterDeadline);
            timer->async_wait([self, id](const boost::system::error_code& error) {
                if (!error)
                    self->expire(id);
            });
            self->keptBytes_ += bytes;
            self->followed_.emplace(id, Followed{std::move(request), peer, bytes, std::move(timer)});
        });
    }

    // The request was brought back and taken.
    void served(const Uuid& id) {
        asio::post(strand_, [self = shared_from_this(), id] { self->forget(id); });
    }

    // Follows nothing from now on.
    void stop() {
        asio::post(strand_, [self = shared_from_this()] {
            self->stopped_ = true;
            self->followed_.clear();
            self->keptBytes_ = 0;
        });
    }

private:
    struct Followed {
        HookRequest request;
        HookPeer peer;
        std::size_t bytes;
        std::unique_ptr<asio::steady_timer> timer;
    };

    static void shorten(json::Json& value) {
        if (value.is_string()) {
            const std::string& text = value.get_ref<const std::string&>();
            if (text.size() > keptTextBytes)
                value = text::graphemePrefixWithinBytes(text, keptTextBytes);
        } else if (value.is_structured()) {
            for (json::Json& element : value)
                shorten(element);
        }
    }

    void forget(const Uuid& id) {
        if (const auto found = followed_.find(id); found != followed_.end()) {
            keptBytes_ -= found->second.bytes;
            followed_.erase(found);
        }
    }

    void expire(const Uuid& id) {
        const auto found = followed_.find(id);
        if (stopped_ || found == followed_.end())
            return;
        const Followed unserved = std::move(found->second);
        forget(id);
        handOver(unserved_, unserved.request, unserved.peer, Unhandled::noPlace);
    }

    asio::strand<asio::any_io_executor> strand_;
    const Unserved unserved_;
    std::unordered_map<Uuid, Followed> followed_;
    std::size_t keptBytes_ = 0; // of the followed requests' kept texts
    bool stopped_ = false;
};

namespace {

// What every connection keeps of its server.
struct Owner {
    HookServer::Decide decide;
    HookServer::HungUp hungUp;
    std::chrono::steady_clock::duration requestTimeout;
    std::chrono::steady_clock::duration replyTimeout;
    std::shared_ptr<HookServer::TurnedAway> turnedAway; // none: nothing is followed
    HookServer::Unserved unserved;
    HookServer::Delivered delivered;
};

// How long a connection turned away may take to show its request.
constexpr auto turnAwayLook = std::chrono::milliseconds(250);

// The longest decision deadline a request may ask for, in seconds.
constexpr double maximumDecisionSeconds = 118;

// Which side of a request's race claimed it first: the decider with its answer, or the watcher
// with the withdrawal. Both sides run on the connection's strand, so the claim needs no lock.
enum class Winner { none, decider, watcher };

// Creates the socket's folder (0700, with any missing parents) and opens it, requiring it to be a
// folder of this user that no other user can write to, so that nobody else can replace the socket
// file.
platform::FileDescriptor openPrivateFolder(const std::filesystem::path& folder) {
    platform::createMissingDirectories(folder.parent_path());
    try {
        platform::ensurePrivateDirectory(folder);
        return platform::openPrivateDirectory(folder);
    } catch (const platform::FileError& error) {
        // A failed system call is passed on as it is; a folder of the wrong kind is refused.
        if (error.reason() == platform::FileError::Reason::io)
            throw;
        throw WireError(WireError::unavailable);
    }
}

bool acceptable(const HookRequest& request) {
    return request.version == HookRequest::protocolVersion && std::isfinite(request.deadline) &&
           request.deadline > 0 && request.deadline <= maximumDecisionSeconds;
}

// The owner's decision; it claims the request unless the watcher has withdrawn it meanwhile.
// `answered` tells whether the owner gave an answer at all.
asio::awaitable<void> decide(const Owner& owner, const HookRequest& request, const HookPeer& peer,
                             Winner& winner, HookDecision& decision, bool& answered) {
    HookDecision answer = HookDecision::noDecision;
    try {
        answer = co_await owner.decide(request, peer);
        answered = true;
    } catch (...) {
        // A decision that failed is no decision.
    }
    if (winner == Winner::none) {
        winner = Winner::decider;
        decision = answer;
    }
}

// Tells the owner what became of its answer, where it asked to be told.
void tellDelivery(const Owner& owner, const Uuid& requestID, HookServer::Delivery delivery) {
    if (!owner.delivered)
        return;
    try {
        owner.delivered(requestID, delivery);
    } catch (...) {
        // Nothing more can be done with what became of it.
    }
}

// The hook's receipt, or why none came: the kind of failure that ended the wait for it.
struct Word {
    std::optional<std::string> body;
    WireError::Kind failure = WireError::unavailable;
};

asio::awaitable<Word> readWord(LocalConnection& connection, Deadline until) {
    Word word;
    try {
        word.body = co_await connection.readFrame(hookframe::maximumBytes, until);
    } catch (const WireError& error) {
        word.failure = error.kind();
    }
    co_return word;
}

// What the hook says of the allow it was sent, once it says it, until `until` or the server's
// stop. A hook that closes without a word, or says what cannot be read, may have passed the
// answer on: nothing is known of it. One still there at `until` has not confirmed it in time.
asio::awaitable<HookServer::Delivery> receipt(LocalConnection& connection, const Uuid& requestID,
                                              Deadline until) {
    using Delivery = HookServer::Delivery;
    const auto heard = co_await (readWord(connection, until) || connection.serverStop());
    const auto* word = std::get_if<Word>(&heard);
    if (word == nullptr)
        co_return Delivery::unconfirmed;
    if (!word->body)
        co_return word->failure == WireError::timeout ? Delivery::missed : Delivery::unconfirmed;
    try {
        const auto said = json::decodeText<HookReceipt>(*word->body);
        if (const auto* delivered = std::get_if<hookreceipt::Delivered>(&said);
            delivered && delivered->id == requestID)
            co_return Delivery::delivered;
        if (const auto* missed = std::get_if<hookreceipt::Missed>(&said); missed && missed->id == requestID)
            co_return Delivery::missed;
    } catch (const Error&) {
        // A word that cannot be read says nothing.
    }
    co_return Delivery::unconfirmed;
}

// Waits for a reason to withdraw the request (the client went away, the request's deadline
// passed, or the server stopped) and withdraws it, unless the decider has claimed it meanwhile.
asio::awaitable<void> watch(const Owner& owner, LocalConnection& connection, const Uuid& requestID,
                            Deadline deadline, Winner& winner) {
    asio::steady_timer expiry(co_await asio::this_coro::executor, deadline);
    co_await (connection.peerGone() || expiry.async_wait(asio::use_awaitable) || connection.serverStop());
    if (winner != Winner::none)
        co_return;
    winner = Winner::watcher;
    if (owner.hungUp) {
        try {
            owner.hungUp(requestID);
        } catch (...) {
            // The request is withdrawn all the same.
        }
    }
}

asio::awaitable<void> writeHookFrame(const Owner& owner, LocalConnection& connection,
                                     const HookFrame& frame) {
    std::string body = json::encodeText(frame);
    co_await connection.writeFrame(std::move(body), hookframe::maximumBytes, owner.replyTimeout);
}

// The connecting process as the kernel names it, when it runs as this user; nothing otherwise.
std::optional<HookPeer> userPeer(LocalConnection& connection) {
    if (!peerIsCurrentUser(connection.descriptor()))
        return std::nullopt;
    HookPeer peer;
    if (const auto credentials = platform::peerCredentials(connection.descriptor()))
        peer.processID = credentials->processID;
    return peer;
}

// Serves one connection. A peer of another user, and any failure before the acknowledgement (a
// read error, an undecodable or unacceptable request), simply closes the connection without a
// reply; an acceptable request whose hook has gone when it is to be acknowledged is handed over as
// not handled. Once acknowledged, the decider and the watcher race; the loser is cancelled and
// awaited.
asio::awaitable<void> serve(std::shared_ptr<const Owner> owner, LocalConnection& connection) {
    const std::optional<HookPeer> peer = userPeer(connection);
    if (!peer)
        co_return;
    const std::string body = co_await connection.readFrame(
        hookframe::maximumBytes, std::chrono::steady_clock::now() + owner->requestTimeout);
    const auto request = json::decode<HookRequest>(json::parse(body, requestParsing));
    if (!acceptable(request))
        co_return;
    if (owner->turnedAway)
        owner->turnedAway->served(request.id);
    const HookFrame ack = hookframe::Ack{request.id};
    bool hookGone = false;
    try {
        co_await writeHookFrame(*owner, connection, ack);
    } catch (const WireError& error) {
        if (error.kind() != WireError::unavailable)
            throw;
        hookGone = true;
    }
    if (hookGone) {
        // The hook gave up before the request was read; the server, not the hook, was late.
        handOver(owner->unserved, request, *peer, HookServer::Unhandled::hookGone);
        co_return;
    }
    const Deadline deadline = deadlineAfter(request.deadline);
    Winner winner = Winner::none;
    HookDecision decision = HookDecision::noDecision;
    bool answered = false;
    co_await (decide(*owner, request, *peer, winner, decision, answered) ||
              watch(*owner, connection, request.id, deadline, winner));
    if (winner != Winner::decider) {
        if (answered)
            tellDelivery(*owner, request.id, HookServer::Delivery::unsent);
        co_return;
    }
    const HookFrame answer = hookframe::Decision{request.id, decision};
    try {
        co_await writeHookFrame(*owner, connection, answer);
    } catch (const Error&) {
        // The client has gone; it never got the answer.
        tellDelivery(*owner, request.id, HookServer::Delivery::unsent);
        co_return;
    }
    // Only an allow is waited for: any other answer leaves the prompt to the agent either way.
    HookServer::Delivery delivery = HookServer::Delivery::unconfirmed;
    if (decision == HookDecision::allow && request.sendsReceipt.value_or(false))
        delivery = co_await receipt(connection, request.id, deadline + HookServer::afterDeadline);
    tellDelivery(*owner, request.id, delivery);
}

// Looks at the request of a connection that found every place taken, leaving it unread, and
// follows it; the connection is then closed, and the client told it was turned away.
asio::awaitable<void> turnAway(std::shared_ptr<const Owner> owner, LocalConnection& connection) {
    const std::optional<HookPeer> peer = userPeer(connection);
    if (!peer)
        co_return;
    const std::optional<std::string> body = co_await connection.peekFrame(
        hookframe::maximumBytes, std::chrono::steady_clock::now() + turnAwayLook);
    if (!body)
        co_return;
    auto [request, bytes] = HookServer::TurnedAway::kept(*body);
    if (acceptable(request))
        owner->turnedAway->add(std::move(request), bytes, *peer);
}

// The socket server of the hook socket, whose connections keep `owner`.
SocketServer socketServer(const asio::any_io_executor& executor, std::chrono::steady_clock::duration drain,
                          const std::shared_ptr<const Owner>& owner) {
    SocketServer::Serve turningAway;
    if (owner->turnedAway)
        turningAway = [owner](LocalConnection& connection) { return turnAway(owner, connection); };
    return SocketServer(
        executor, HookServer::maximumInFlight, SocketServer::OnStop::keepClients, drain,
        [owner](LocalConnection& connection) { return serve(owner, connection); }, std::move(turningAway));
}

} // namespace

HookServer::HookServer(const asio::any_io_executor& executor, std::filesystem::path url, Decide decide,
                       HungUp hungUp, ServerTimeouts timeouts, Unserved unserved, Delivered delivered)
    : url_(std::move(url))
    , turnedAway_(unserved ? std::make_shared<TurnedAway>(executor, unserved) : nullptr)
    , server_(socketServer(executor, timeouts.drain,
                           std::make_shared<const Owner>(
                               Owner{std::move(decide), std::move(hungUp), timeouts.request, timeouts.reply,
                                     turnedAway_, std::move(unserved), std::move(delivered)}))) {}

HookServer::~HookServer() {
    if (turnedAway_)
        turnedAway_->stop();
}

void HookServer::start() {
    server_.start([&](const asio::any_io_executor& executor) {
        return SocketListener(executor, openPrivateFolder(url_.parent_path()), url_.filename().native(),
                              lockFile(url_).filename().native());
    });
}

std::filesystem::path HookServer::lockFile(const std::filesystem::path& socket) {
    return std::filesystem::path(socket).replace_extension("lock");
}

void HookServer::stop() {
    if (turnedAway_)
        turnedAway_->stop();
    server_.stop();
}

asio::awaitable<void> HookServer::stopAndWait() {
    return server_.stopAndWait();
}

} // namespace corvane
