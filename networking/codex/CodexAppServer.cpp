#include "networking/codex/CodexAppServer.hpp"

#include "domain/codex/CodexAccountAnswers.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Json.hpp"
#include "networking/codex/CodexAppServerCore.hpp"
#include "networking/codex/CodexAppServerProcess.hpp"
#include "networking/codex/CodexControlSocket.hpp"
#include "networking/codex/CodexDaemonConnection.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <exception>
#include <memory>

namespace corvane {
namespace {

using json::Json;

bool isAccountMethod(std::string_view method) {
    return method == "account/read" || method == "account/rateLimits/read";
}

// The daemon takes the name of the first client that introduces itself for the originator of
// every conversation it creates from then on, whichever client creates it. Corvane creates no
// conversation, and must not become that name when it reaches the daemon before the user's own
// client does: it introduces itself under the name of the daemon's own management client, the
// one name the daemon does not adopt.
constexpr std::string_view daemonClientName = "codex_app_server_daemon";

constexpr std::string_view timedOutText = "Codex status request timed out";
constexpr std::string_view otherHomeText = "Codex returned a different home; connection refused";

} // namespace

CodexAppServer::CodexAppServer(const asio::any_io_executor& executor, std::string executable,
                               std::string_view home, bool accountOnly, RequestFunction rpc,
                               std::chrono::milliseconds answerDeadline)
    : Actor(executor)
    , core_(std::make_shared<Core>(strand(), std::move(executable), platform::canonicalPath(home),
                                   accountOnly, std::move(rpc), answerDeadline)) {}

CodexAppServer::~CodexAppServer() {
    // The operations in flight hold the core and end early once it is abandoned; the last one to
    // end, or this handler when none is left, frees it, and with it a child still running.
    asio::post(strand(), [core = std::move(core_)] { core->abandon(); });
}

const std::string& CodexAppServer::executable() const {
    return core_->executable_;
}

const std::string& CodexAppServer::home() const {
    return core_->home_;
}

bool CodexAppServer::accountOnly() const {
    return core_->accountOnly_;
}

asio::awaitable<void> CodexAppServer::close() {
    return onStrand([core = core_] { return core->closeOnStrand(); });
}

asio::awaitable<void> CodexAppServer::shutdown() {
    return onStrand([core = core_] { return core->shutdownOnStrand(); });
}

asio::awaitable<CodexAccountIdentity> CodexAppServer::accountIdentity() {
    return onStrand([core = core_] { return core->accountIdentityOnStrand(); });
}

asio::awaitable<WorkAllowance> CodexAppServer::allowance(Date now) {
    return onStrand([core = core_, now] { return core->allowanceOnStrand(now); });
}

asio::awaitable<JSONValue> CodexAppServer::request(std::string method, JSONValue params) {
    return onStrand([core = core_, method = std::move(method), params = std::move(params)]() mutable {
        return core->requestOnStrand(std::move(method), std::move(params));
    });
}

CodexAppServer::Core::Core(Strand strand, std::string executable, std::string home, bool accountOnly,
                           RequestFunction rpc, std::chrono::milliseconds answerDeadline)
    : executable_(std::move(executable))
    , home_(std::move(home))
    , accountOnly_(accountOnly)
    , strand_(std::move(strand))
    , injected_(std::move(rpc))
    , answerDeadline_(answerDeadline)
    , gate_(strand_) {}

asio::awaitable<void> CodexAppServer::Core::closeOnStrand() {
    const SerialGate::Pass pass = co_await gate_.enter();
    co_await closeNow();
}

asio::awaitable<void> CodexAppServer::Core::shutdownOnStrand() {
    abandon();
    const SerialGate::Pass pass = co_await gate_.enter();
    co_await closeNow();
}

void CodexAppServer::Core::abandon() {
    stopped_ = true;
    // A request in progress would otherwise hold the gate until its answer or its deadline.
    if (connection_)
        connection_->interrupt();
}

asio::awaitable<JSONValue> CodexAppServer::Core::readAccount() {
    // Arguments are named values: GCC 12 mishandles temporaries made inside a co_await expression.
    std::string method = "account/read";
    JSONValue params(Json{{"refreshToken", false}});
    co_return co_await requestOnStrand(std::move(method), std::move(params));
}

asio::awaitable<CodexAccountIdentity> CodexAppServer::Core::accountIdentityOnStrand() {
    const JSONValue account = co_await readAccount();
    co_return CodexAccountAnswers::identity(account);
}

asio::awaitable<WorkAllowance> CodexAppServer::Core::allowanceOnStrand(Date now) {
    const JSONValue account = co_await readAccount();
    CodexAccountAnswers::requirePaidSubscription(account);
    std::string method = "account/rateLimits/read";
    JSONValue params(Json::object());
    const JSONValue limits = co_await requestOnStrand(std::move(method), std::move(params));
    co_return CodexAccountAnswers::allowance(account, limits, now);
}

asio::awaitable<JSONValue> CodexAppServer::Core::requestOnStrand(std::string method, JSONValue params) {
    if (stopped_)
        throw Refusal::unavailable("Codex reader is stopped");
    if (accountOnly_ && !isAccountMethod(method))
        throw Refusal::unavailable("The account-only client cannot access conversations");
    // The deadline counts from the request, so that the wait for its turn counts too: a request
    // behind another that runs into its own deadline does not wait for two.
    const Deadline deadline = Clock::now() + answerDeadline_;
    const std::optional<SerialGate::Pass> pass = co_await gate_.enter(deadline);
    if (!pass)
        throw Refusal::unavailable(std::string(timedOutText));
    // The client may have been stopped while this request waited for its turn.
    if (stopped_)
        throw Refusal::unavailable("Codex reader is stopped");
    if (injected_)
        co_return co_await injected_(std::move(method), std::move(params));

    requestDeadline_ = deadline;
    std::exception_ptr failure;
    CodexAnswer answer;
    try {
        answer = co_await beforeDeadline(deadline, connectAndExchange(method, params));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The connection itself failed: the next request starts afresh.
        co_await closeNow();
        std::rethrow_exception(failure);
    }
    // A refusal is the app-server's answer to this request alone; the connection is sound.
    if (answer.rejection)
        throw Refusal::unavailable(*answer.rejection);
    co_return std::move(answer.result);
}

asio::awaitable<CodexAnswer> CodexAppServer::Core::connectAndExchange(const std::string& method,
                                                                      const JSONValue& params) {
    co_await connect();
    co_return co_await exchange(method, params);
}

asio::awaitable<CodexAnswer> CodexAppServer::Core::beforeDeadline(Deadline deadline,
                                                                  asio::awaitable<CodexAnswer> operation) {
    // The timer's handler may outlive this frame by a turn of the strand: what it shares with the
    // frame is held by both.
    struct Expiry {
        bool over = false;   // the operation has ended
        bool passed = false; // the deadline passed first
    };
    const auto expiry = std::make_shared<Expiry>();
    asio::steady_timer timer(strand_, deadline);
    timer.async_wait([self = shared_from_this(), expiry](const boost::system::error_code& error) {
        if (error || expiry->over)
            return;
        expiry->passed = true;
        // Ends what waits on the connection, whatever the peer goes on sending: a cancellation
        // alone may come between two steps of a read and be lost. With no connection open (an
        // ended one being reaped), the next one made for this request is interrupted by adopt().
        if (self->connection_)
            self->connection_->interrupt();
    });
    std::exception_ptr failure;
    CodexAnswer answer;
    try {
        answer = co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    expiry->over = true;
    timer.cancel();
    // A failure after the deadline is the deadline's, also where adopt() brought it about before
    // the timer's handler had its turn.
    if (expiry->passed || (failure && Clock::now() >= deadline))
        throw Refusal::unavailable(std::string(timedOutText));
    if (failure)
        std::rethrow_exception(failure);
    co_return answer;
}

asio::awaitable<void> CodexAppServer::Core::connect() {
    if (connection_ && connection_->running())
        co_return;
    co_await closeNow();

    Json client = {{"name", "corvane"}, {"version", "1.0.0"}};
    Json params = Json::object();
    if (accountOnly_) {
        adopt(std::make_unique<CodexAppServerProcess>(
            strand_, executable_, home_,
            std::vector<std::string>{"app-server", "--stdio", "-c", "analytics.enabled=false"}));
    } else {
        const std::string socket = CodexControlSocket::path(home_);
        const platform::FileStamp socketFile = CodexControlSocket::requireOwned(socket);
        // The daemon that said it serves another home still does until a socket is made anew.
        if (otherHomeDaemon_ == socketFile)
            throw Refusal::unavailable(std::string(otherHomeText));
        otherHomeDaemon_.reset();
        daemonSocket_ = socketFile;
        // Held before it is opened, so that the request's deadline can interrupt the opening.
        auto daemon = std::make_unique<CodexDaemonConnection>(strand_);
        CodexDaemonConnection& opening = *daemon;
        adopt(std::move(daemon));
        co_await opening.open(CodexControlSocket::address(socket));
        client = {{"name", daemonClientName}, {"title", "Corvane"}, {"version", "1.0.0"}};
        params["capabilities"] = {{"experimentalApi", true}};
    }
    params["clientInfo"] = std::move(client);
    const std::string method = "initialize";
    const JSONValue initialize(std::move(params));
    const CodexAnswer initialized = co_await exchange(method, initialize);
    if (initialized.rejection)
        throw Refusal::unavailable(*initialized.rejection);
    const Json& result = initialized.result.json();
    const auto codexHome = result.is_object() ? result.find("codexHome") : result.end();
    // Never talk to the server of another Codex home, and ask that daemon no more.
    if (!result.is_object() || codexHome == result.end() || !codexHome->is_string() ||
        platform::canonicalPath(codexHome->get_ref<const std::string&>()) != home_) {
        otherHomeDaemon_ = daemonSocket_;
        throw Refusal::unavailable(std::string(otherHomeText));
    }
    const Json notification = {{"method", "initialized"}};
    co_await connection_->write(notification);
}

void CodexAppServer::Core::adopt(std::unique_ptr<CodexAppServerConnection> connection) {
    connection_ = std::move(connection);
    if (Clock::now() >= requestDeadline_)
        connection_->interrupt();
}

asio::awaitable<CodexAnswer> CodexAppServer::Core::exchange(const std::string& method,
                                                            const JSONValue& params) {
    const std::int64_t id = ++requestID_;
    const Json message = {{"id", id}, {"method", method}, {"params", params.json()}};
    // The request's deadline covers the write as well, so a peer that reads nothing cannot hold
    // the client.
    co_await connection_->write(message);
    co_return co_await connection_->answer(id);
}

asio::awaitable<void> CodexAppServer::Core::closeNow() {
    threadsByRevision_.clear();
    if (std::unique_ptr<CodexAppServerConnection> connection = std::move(connection_))
        co_await connection->stop();
}

} // namespace corvane
