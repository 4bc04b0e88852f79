#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/codex/CodexAccountIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/json/JSONValue.hpp"
#include "domain/json/JsonFwd.hpp"
#include "platform/async/Actor.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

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
// An actor: every operation runs on its strand. The client may be destroyed while operations are
// in flight: destroying it stops it as shutdown() does, without waiting, and each operation holds
// the client's state until it has ended, so a request in progress ends early into live memory and
// its child is reaped. The executor's context must outlive the client's operations.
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

    const std::string& executable() const;
    const std::string& home() const;
    bool accountOnly() const;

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

    // Has the app-server unload the conversation now, when it holds it loaded, so that another
    // Codex (the user's own `codex exec resume`) can go on with it: the daemon writes a loaded
    // conversation, and refuses every other writer, until it unloads it, which it does only once
    // the conversation is idle and no client has it open, and then only after its unload delay
    // ("thread_unload_delay_secs", 60 s unless configured). A conversation the daemon holds
    // ("thread/loaded/list") is joined with that delay set to none ("thread/resume") and left
    // again ("thread/unsubscribe"): without another client it is unloaded there and then, and one
    // that a client of the user still has open stays loaded for that client. Whether the
    // app-server held it. Throws the failures of a request, and DataFault (invalid) for a listing
    // without a "data" array.
    asio::awaitable<bool> unload(std::string thread);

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
    // What the operations use, held by every operation until it ends (see CodexAppServerCore.hpp).
    class Core;
    std::shared_ptr<Core> core_;
};

} // namespace corvane
