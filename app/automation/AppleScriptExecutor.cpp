#include "app/automation/AppleScriptExecutor.hpp"

#include "domain/text/NumberText.hpp"
#include "platform/async/SerialGate.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>
#include <variant>

namespace corvane {

namespace asio = boost::asio;

namespace {

using ScriptCallOutcome = std::variant<std::string, TerminalScriptingError>;

// The log's word for a failure: its kind, never its message, which may quote the text a script
// was typing.
const char* failureKindName(TerminalScriptingError::Kind kind) {
    switch (kind) {
    case TerminalScriptingError::notPermitted:
        return "notPermitted";
    case TerminalScriptingError::notRunning:
        return "notRunning";
    case TerminalScriptingError::timedOut:
        return "timedOut";
    case TerminalScriptingError::failed:
        return "failed";
    }
    return "failed";
}

} // namespace

// One call of run(): its script and its deadline race to settle it, and only the first counts.
// Each side's coroutine is stopped through its own signal, emitted only on the strand that side
// runs on.
struct AppleScriptExecutor::Call {
    Call(const asio::any_io_executor& caller, const asio::any_io_executor& pool)
        : settled(caller, 1)
        , deadlineStrand(asio::make_strand(pool)) {}

    // Claims the call for one side; false when the other side has claimed it already. The side
    // that claims it then delivers its outcome, having first done what the caller must find done.
    bool claim() { return !done.exchange(true); }
    // The claimed call's outcome, to the caller through the channel, so only the flag is shared.
    void deliver(ScriptCallOutcome result) {
        settled.try_send(boost::system::error_code(), std::move(result));
    }

    static void stop(const std::shared_ptr<Call>& call, const asio::strand<asio::any_io_executor>& strand,
                     asio::cancellation_signal Call::*signal) {
        asio::post(strand, [call, signal] { ((*call).*signal).emit(asio::cancellation_type::terminal); });
    }

    std::atomic<bool> done = false;
    asio::experimental::concurrent_channel<void(boost::system::error_code, ScriptCallOutcome)> settled;
    asio::strand<asio::any_io_executor> deadlineStrand;
    asio::cancellation_signal stopScript;   // emitted on the executor's strand only
    asio::cancellation_signal stopDeadline; // emitted on deadlineStrand only
};

AppleScriptExecutor::AppleScriptExecutor(asio::any_io_executor pool,
                                         std::shared_ptr<platform::ScriptRunner> runner,
                                         std::shared_ptr<platform::Logger> log, Sleep sleep)
    : pool_(std::move(pool))
    , strand_(asio::make_strand(pool_))
    , runner_(std::move(runner))
    , log_(std::move(log))
    , sleep_(std::move(sleep))
    , gate_(std::make_unique<SerialGate>(strand_)) {
    if (!sleep_) {
        sleep_ = [](std::chrono::seconds delay) -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, delay);
            co_await timer.async_wait(asio::use_awaitable);
        };
    }
}

AppleScriptExecutor::~AppleScriptExecutor() = default;

asio::awaitable<platform::ScriptOutcome>
AppleScriptExecutor::runInTurn(std::shared_ptr<AppleScriptExecutor> self, std::string source) {
    const SerialGate::Pass turn = co_await self->gate_->enter();
    co_return co_await self->runner_->run(std::move(source));
}

asio::awaitable<std::string> AppleScriptExecutor::run(std::string source,
                                                      std::chrono::duration<double> deadline) {
    auto self = shared_from_this();
    auto call = std::make_shared<Call>(co_await asio::this_coro::executor, pool_);

    // The script, once the scripts handed over before it are done. A script stopped at its
    // deadline ends with an exception, and by then the call is settled.
    asio::co_spawn(
        strand_, runInTurn(self, std::move(source)),
        asio::bind_cancellation_slot(call->stopScript.slot(), [call](std::exception_ptr failure,
                                                                     platform::ScriptOutcome result) {
            if (failure || !call->claim())
                return;
            call->deliver(std::holds_alternative<std::string>(result)
                              ? ScriptCallOutcome(std::get<std::string>(std::move(result)))
                              : ScriptCallOutcome(scriptingError(std::get<platform::ScriptError>(result))));
            Call::stop(call, call->deadlineStrand, &Call::stopDeadline);
        }));

    // The deadline: its whole seconds, counted from the call. When it settles the call, the script
    // is stopped and the executor is stuck for good. A script that settles first stops it, so no
    // timer outlives its call.
    const auto wholeSeconds = std::chrono::seconds(static_cast<long long>(std::max(deadline.count(), 0.0)));
    asio::co_spawn(
        call->deadlineStrand, sleep_(wholeSeconds),
        asio::bind_cancellation_slot(call->stopDeadline.slot(), [self, call](std::exception_ptr failure) {
            if (failure || !call->claim())
                return;
            // Stuck before the caller hears of the time-out, so that it never finds the executor
            // usable after one.
            self->stuck_ = true;
            call->deliver(TerminalScriptingError(TerminalScriptingError::timedOut));
            Call::stop(call, self->strand_, &Call::stopScript);
        }));

    ScriptCallOutcome outcome;
    try {
        outcome = co_await call->settled.async_receive(asio::use_awaitable);
    } catch (...) {
        // The caller went away: neither its script nor its deadline is wanted any more.
        Call::stop(call, strand_, &Call::stopScript);
        Call::stop(call, call->deadlineStrand, &Call::stopDeadline);
        throw;
    }
    if (auto* text = std::get_if<std::string>(&outcome))
        co_return std::move(*text);
    const auto& failure = std::get<TerminalScriptingError>(outcome);
    log_->error(std::string("AppleScript failed: ") + failureKindName(failure.kind()));
    throw failure;
}

TerminalScriptingError AppleScriptExecutor::scriptingError(const platform::ScriptError& error) {
    const int number = error.number.value_or(0);
    switch (number) {
    case -1743:
    case -1744:
        return TerminalScriptingError(TerminalScriptingError::notPermitted);
    case -600:
    case -609:
    case -10810:
        return TerminalScriptingError(TerminalScriptingError::notRunning);
    case -1712:
        return TerminalScriptingError(TerminalScriptingError::timedOut);
    default:
        return TerminalScriptingError::failure(
            error.message.value_or("AppleScript error " + text::decimal(number)));
    }
}

} // namespace corvane
