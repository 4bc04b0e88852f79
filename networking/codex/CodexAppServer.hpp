#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/codex/CodexAccountIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/json/JSONValue.hpp"
#include "domain/json/JsonFwd.hpp"
#include "platform/async/Actor.hpp"
#include "platform/async/SerialGate.hpp"
#include "platform/files/FileStamp.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

class CodexAppServerConnection;
struct CodexAnswer;

// The system's client of the Codex app-server, which speaks JSON-RPC. One client serves one Codex
// home, in one of two modes:
// - desktop (`accountOnly` false): a WebSocket connection to the daemon that serves the home's
//   control socket (see CodexControlSocket and CodexDaemonConnection), which must be a socket of
//   this user. On this system the daemon of the Codex command-line tool stands in for the Codex
//   desktop app;
// - account-only: a private "codex app-server --stdio" child with analytics off, spoken to in JSON
//   lines over its standard streams, which answers only the two account methods.
//
// The connection is made by the first request and kept between requests, as long as its peer
// keeps it open: one connection to the daemon serves every cycle while the daemon runs, and a
// request after the daemon closed it makes a new one. Requests go one at a time, in the order they
// were made: at most one is on the connection. Each request is bounded by the answer deadline (8 s
// on the monotonic clock), counted from the moment it is made: its wait for its turn, the
// connection and handshake it may have to make, and its exchange all come within it, whatever
// the peer keeps sending. A failure of the connection itself (start,
// connection, handshake, write, its end, a message that is not JSON, more than 8 MiB in one
// message, the deadline) closes it (a child is waited for until it has been reaped) and drops
// its unread bytes and the listing cache, and the next request makes a new one; an answer in
// which the app-server refuses a request fails that request only and keeps the connection and the
// cache. Request ids count up from 1 for the client's whole life, also across new connections.
// Every failure that reaches a user is Refusal (unavailable) with a short sentence;
// malformed answers are DataFault (invalid), an oversized one DataFault (tooLarge).
//
// An actor: every operation runs on its strand. The object must outlive its operations.
class CodexAppServer : public Actor {
public:
    // Stands in for the app-server (a seam for a substitute peer): given, every request goes to it
    // instead, and its answers and failures are the app-server's.
    using RequestFunction = std::function<asio::awaitable<JSONValue>(std::string method, JSONValue params)>;

    static constexpr std::chrono::milliseconds defaultAnswerDeadline = std::chrono::seconds(8);

    // Starts nothing. `home` is kept canonical (standardised, its links resolved), the form used
    // for the control socket, the child's "CODEX_HOME" and the handshake's check. The answer
    // deadline is a parameter for tests only.
    CodexAppServer(const asio::any_io_executor& executor, std::string executable, std::string_view home,
                   bool accountOnly, RequestFunction rpc = {},
                   std::chrono::milliseconds answerDeadline = defaultAnswerDeadline);
    ~CodexAppServer();
    CodexAppServer(const CodexAppServer&) = delete;
    CodexAppServer& operator=(const CodexAppServer&) = delete;

    const std::string& executable() const { return executable_; }
    const std::string& home() const { return home_; }
    bool accountOnly() const { return accountOnly_; }

    // Ends the connection, if one is open, once the request in progress is done (a child is waited
    // for until it has been reaped); drops its unread bytes and the listing cache. The client stays
    // usable: the next request makes a new connection.
    asio::awaitable<void> close();

    // Stops the client for good: every request from now on, including those already waiting for
    // their turn, fails with "Codex reader is stopped" without connecting. An open connection is
    // ended at once, so a request in progress ends early, and a child is reaped.
    asio::awaitable<void> shutdown();

    // Every conversation of the Codex desktop app that the system supervises (top-level
    // conversations of the desktop app and the work desktop), in the app-server's order, each as
    // read(). A conversation listed with the same non-zero "updatedAt" as at the last listing is
    // taken from the listing cache without a request; one whose read fails is listed with `known`
    // false and the failure's text, is not cached, and does not end the listing. Throws the
    // failures of a page's request, and DataFault (invalid) for a page without a "data" array
    // and a cursor handed out twice. The listing has no bound on its pages.
    asio::awaitable<std::vector<CodexThreadState>> list();

    // One conversation's state: its latest turn with its times, phase and usage-limit stop, the
    // user messages of its three newest turns (newest turn first, in item order within a turn) and
    // the final answer of its newest turn; `name`, when given, names it. Throws Refusal
    // (unavailable) "This session is not a supported local Codex/Work thread" or "Codex returned a
    // different thread identity", DataFault (invalid) for a malformed answer, a wrapped item
    // of another turn, a repeated item cursor and a turn of more than 100 item pages, and the
    // failures of a request; Refusal (invalid) ConversationRef::unknownForm, before any request,
    // for an id that is no conversation key.
    asio::awaitable<CodexThreadState> read(std::string id, std::optional<std::string> name = std::nullopt);

    // Whether the turn of the conversation has verifiably come to rest, from the app-server alone:
    // the conversation is idle in `workspace`, the turn is its newest, every turn and item is
    // settled, the turn carries a user message, no background terminal is left, and neither the
    // conversation nor its newest turn changed while the check ran. Any doubt answers false, and
    // so does an account-only client or an id that is no UUID, without a request. Throws the
    // failures of a request and DataFault (invalid) for a malformed page, a cursor fault, more
    // than 500 turns or more than 10,000 items.
    asio::awaitable<bool> sourceStopped(std::string thread, std::string turn, std::string workspace,
                                        Date now);

    // The signed-in ChatGPT account, proven to be on a paid plan ("account/read"). Throws
    // Refusal (unavailable) "The native subscription account could not be verified"
    // when it is not, or has no usable id; and the failures of a request.
    asio::awaitable<CodexAccountIdentity> accountIdentity();

    // The account's included-usage windows as allowance evidence observed at `now`
    // ("account/read", then "account/rateLimits/read"); see CodexAccountAnswers::allowance.
    asio::awaitable<WorkAllowance> allowance(Date now);

    // The one way to the app-server, which every operation of this client takes, and the
    // conversation reads built on it. Refuses a stopped client ("Codex reader is stopped") and,
    // in account-only mode, every method but "account/read" and "account/rateLimits/read" ("The
    // account-only client cannot access conversations"), before anything starts. Then waits for
    // its turn and asks the injected function, or the app-server (connected and initialised when no
    // connection is open): the answer's result, or Refusal (unavailable) with the app-server's
    // refusal ("Codex rejected the request" when it gives no message).
    asio::awaitable<JSONValue> request(std::string method, JSONValue params);

private:
    // request() on the strand.
    asio::awaitable<JSONValue> requestOnStrand(std::string method, JSONValue params);
    // read() on the strand.
    asio::awaitable<CodexThreadState> readOnStrand(const ConversationRef& id,
                                                   const std::optional<std::string>& name);
    // sourceStopped() on the strand.
    asio::awaitable<bool> sourceStoppedOnStrand(const std::string& thread, const std::string& turn,
                                                const std::string& workspace, Date now);
    // Every element of a paged conversation listing ("thread/turns/list", "thread/items/list")
    // in pages of 100, each given to `transform` when there is one; an element it gives nothing
    // for ends the listing with StopItemFailure. Throws DataFault (invalid) for a page of more
    // than 100 elements, more than `itemLimit` in all, and every cursor fault.
    using ElementTransform = std::function<std::optional<json::Json>(const json::Json&)>;
    asio::awaitable<std::vector<json::Json>> listAll(const std::string& method, const std::string& thread,
                                                     json::Json baseParams, std::size_t itemLimit,
                                                     const ElementTransform& transform = {});
    // "account/read" on the strand.
    asio::awaitable<JSONValue> readAccount();
    // Makes sure a connection is open and has been initialised.
    asio::awaitable<void> connect();
    // Sends one request on the connection and waits for its answer.
    asio::awaitable<CodexAnswer> exchange(const std::string& method, const JSONValue& params);
    // connect(), then exchange().
    asio::awaitable<CodexAnswer> connectAndExchange(const std::string& method, const JSONValue& params);
    // The operation's answer, unless `deadline` passes first: then the connection is interrupted,
    // the operation is awaited to its end and the request fails with "Codex status request timed
    // out".
    using Clock = std::chrono::steady_clock;
    using Deadline = Clock::time_point;
    asio::awaitable<CodexAnswer> beforeDeadline(Deadline deadline, asio::awaitable<CodexAnswer> operation);
    // close() for a caller that holds the gate.
    asio::awaitable<void> closeNow();

    const std::string executable_;
    const std::string home_;
    const RequestFunction injected_;
    const bool accountOnly_;
    const std::chrono::milliseconds answerDeadline_;
    std::unique_ptr<CodexAppServerConnection> connection_;
    // The daemon's socket that the connection was made to, and the one whose daemon answered for
    // another home: that daemon is not connected to again while its socket stays the same file.
    std::optional<platform::FileStamp> daemonSocket_;
    std::optional<platform::FileStamp> otherHomeDaemon_;
    std::int64_t requestID_ = 0; // the last id used
    bool stopped_ = false;
    // A conversation's listed revision, the state read for it, and the Unix second in which that
    // read was asked for.
    struct ReadThread {
        double revision = 0;
        CodexThreadState state;
        double askedInSecond = 0;

        // Whether the state still stands for a conversation listed with this revision. Revisions
        // are whole seconds: one read in the second of its revision may have missed a change
        // made later in that same second, which leaves the revision as it was.
        bool standsFor(double listed) const { return listed == revision && revision < askedInSecond; }
    };
    // The listing cache, by id.
    std::map<ConversationRef, ReadThread> threadsByRevision_;
    SerialGate gate_;
};

} // namespace corvane
