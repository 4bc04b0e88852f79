#include "networking/codex/CodexAppServer.hpp"

#include "domain/json/Json.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "networking/codex/CodexAccountAnswers.hpp"
#include "networking/codex/CodexAnswerReader.hpp"
#include "networking/codex/CodexAppServerProcess.hpp"
#include "networking/codex/CodexControlSocket.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <exception>

namespace corvane {
namespace {

using json::Json;

bool isAccountMethod(std::string_view method) {
    return method == "account/read" || method == "account/rateLimits/read";
}

} // namespace

CodexAppServer::CodexAppServer(const asio::any_io_executor& executor, std::string executable,
                               std::string_view home, bool accountOnly, RequestFunction rpc,
                               std::chrono::milliseconds answerDeadline)
    : Actor(executor)
    , executable_(std::move(executable))
    , home_(platform::canonicalPath(home))
    , injected_(std::move(rpc))
    , accountOnly_(accountOnly)
    , answerDeadline_(answerDeadline)
    , gate_(strand()) {}

CodexAppServer::~CodexAppServer() = default;

asio::awaitable<void> CodexAppServer::close() {
    return onStrand([this]() -> asio::awaitable<void> {
        const SerialGate::Pass pass = co_await gate_.enter();
        co_await closeNow();
    });
}

asio::awaitable<void> CodexAppServer::shutdown() {
    return onStrand([this]() -> asio::awaitable<void> {
        stopped_ = true;
        // A request in progress would otherwise hold the gate until its answer or its deadline.
        if (process_)
            process_->interrupt();
        const SerialGate::Pass pass = co_await gate_.enter();
        co_await closeNow();
    });
}

asio::awaitable<JSONValue> CodexAppServer::readAccount() {
    // Arguments are named values: GCC 12 mishandles temporaries made inside a co_await expression.
    std::string method = "account/read";
    JSONValue params(Json{{"refreshToken", false}});
    co_return co_await requestOnStrand(std::move(method), std::move(params));
}

asio::awaitable<CodexAccountIdentity> CodexAppServer::accountIdentity() {
    return onStrand([this]() -> asio::awaitable<CodexAccountIdentity> {
        const JSONValue account = co_await readAccount();
        co_return CodexAccountAnswers::identity(account);
    });
}

asio::awaitable<WorkAllowance> CodexAppServer::allowance(Date now) {
    return onStrand([this, now]() -> asio::awaitable<WorkAllowance> {
        const JSONValue account = co_await readAccount();
        CodexAccountAnswers::requirePaidSubscription(account);
        std::string method = "account/rateLimits/read";
        JSONValue params(Json::object());
        const JSONValue limits = co_await requestOnStrand(std::move(method), std::move(params));
        co_return CodexAccountAnswers::allowance(account, limits, now);
    });
}

asio::awaitable<JSONValue> CodexAppServer::request(std::string method, JSONValue params) {
    return onStrand([this, method = std::move(method), params = std::move(params)]() mutable {
        return requestOnStrand(std::move(method), std::move(params));
    });
}

asio::awaitable<JSONValue> CodexAppServer::requestOnStrand(std::string method, JSONValue params) {
    if (stopped_)
        throw ContinuationFailure::unavailable("Codex reader is stopped");
    if (accountOnly_ && !isAccountMethod(method))
        throw ContinuationFailure::unavailable("The account-only client cannot access conversations");
    const SerialGate::Pass pass = co_await gate_.enter();
    // The client may have been stopped while this request waited for its turn.
    if (stopped_)
        throw ContinuationFailure::unavailable("Codex reader is stopped");
    if (injected_)
        co_return co_await injected_(std::move(method), std::move(params));

    std::exception_ptr failure;
    CodexAnswer answer;
    try {
        co_await connect();
        answer = co_await exchange(method, params);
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
        throw ContinuationFailure::unavailable(*answer.rejection);
    co_return std::move(answer.result);
}

asio::awaitable<void> CodexAppServer::connect() {
    if (process_ && process_->running())
        co_return;
    co_await closeNow();

    const std::string socket = CodexControlSocket::path(home_);
    std::vector<std::string> arguments = {"app-server", "--stdio", "-c", "analytics.enabled=false"};
    if (!accountOnly_) {
        CodexControlSocket::requireOwned(socket);
        arguments = {"app-server", "proxy", "--sock", socket};
    }
    process_ = std::make_unique<CodexAppServerProcess>(strand(), executable_, home_, std::move(arguments));

    Json params = {{"clientInfo", {{"name", "corvane"}, {"version", "1.0.0"}}}};
    if (!accountOnly_)
        params["capabilities"] = {{"experimentalApi", true}};
    const std::string method = "initialize";
    const JSONValue initialize(std::move(params));
    const CodexAnswer initialized = co_await exchange(method, initialize);
    if (initialized.rejection)
        throw ContinuationFailure::unavailable(*initialized.rejection);
    const Json& result = initialized.result.json();
    const auto codexHome = result.is_object() ? result.find("codexHome") : result.end();
    // Never talk to the server of another Codex home.
    if (!result.is_object() || codexHome == result.end() || !codexHome->is_string() ||
        platform::canonicalPath(codexHome->get_ref<const std::string&>()) != home_)
        throw ContinuationFailure::unavailable("Codex returned a different home; connection refused");
    const Json notification = {{"method", "initialized"}};
    co_await process_->write(notification);
}

asio::awaitable<CodexAnswer> CodexAppServer::exchange(const std::string& method, const JSONValue& params) {
    const std::int64_t id = ++requestID_;
    const Json message = {{"id", id}, {"method", method}, {"params", params.json()}};
    CodexAppServerProcess& process = *process_;
    const auto send = [&process, &message, id]() -> asio::awaitable<CodexAnswer> {
        co_await process.write(message);
        co_return co_await process.answer(id);
    };
    // The deadline covers the write as well, so a child that reads nothing cannot hold the client.
    // Whichever ends first cancels the other; a failure of the exchange ends it at once.
    asio::steady_timer deadline(strand(), answerDeadline_);
    auto [order, failure, answer, expiry] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(strand(), send(), asio::deferred),
                                                         deadline.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0) {
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(answer);
    }
    if (expiry) // the deadline was cancelled with the whole request
        throw boost::system::system_error(expiry);
    throw ContinuationFailure::unavailable("Codex status request timed out");
}

asio::awaitable<void> CodexAppServer::closeNow() {
    threadsByRevision_.clear();
    if (std::unique_ptr<CodexAppServerProcess> process = std::move(process_))
        co_await process->stop();
}

} // namespace corvane
