#include "app/automation/AppleScriptExecutor.hpp"

#include "domain/text/NumberText.hpp"
#include "platform/async/SerialGate.hpp"
#include "platform/log/Logger.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace corvane {

namespace asio = boost::asio;

namespace {

using Outcome = std::variant<std::string, TerminalScriptingError>;

// The log's word for a failure: its kind, never its message, which may quote the text a script
// was typing.
const char* kindName(TerminalScriptingError::Kind kind) {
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
struct AppleScriptExecutor::Call {
    explicit Call(const asio::any_io_executor& caller)
        : settled(caller, 1) {}

    // Settles the call with the outcome; false, changing nothing, when it was settled already.
    bool settle(Outcome result) {
        {
            const std::lock_guard lock(mutex);
            if (outcome)
                return false;
            outcome = std::move(result);
        }
        settled.try_send(boost::system::error_code());
        return true;
    }

    std::optional<Outcome> take() {
        const std::lock_guard lock(mutex);
        return std::move(outcome);
    }

    std::mutex mutex;
    std::optional<Outcome> outcome;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> settled;
    asio::cancellation_signal stopScript; // emitted on the executor's strand only
};

AppleScriptExecutor::AppleScriptExecutor(asio::any_io_executor pool, std::shared_ptr<platform::ScriptRunner> runner,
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

asio::awaitable<platform::ScriptOutcome> AppleScriptExecutor::runInTurn(std::shared_ptr<AppleScriptExecutor> self,
                                                                        std::string source) {
    const SerialGate::Pass turn = co_await self->gate_->enter();
    co_return co_await self->runner_->run(std::move(source));
}

asio::awaitable<std::string> AppleScriptExecutor::run(std::string source, std::chrono::duration<double> deadline) {
    auto self = shared_from_this();
    auto call = std::make_shared<Call>(co_await asio::this_coro::executor);

    asio::co_spawn(strand_, runInTurn(self, std::move(source)),
                   asio::bind_cancellation_slot(call->stopScript.slot(),
                                                [call](std::exception_ptr failure, platform::ScriptOutcome result) {
                                                    if (failure)
                                                        return; // stopped after its deadline
                                                    if (const auto* text = std::get_if<std::string>(&result))
                                                        call->settle(*text);
                                                    else
                                                        call->settle(scriptingError(std::get<platform::ScriptError>(result)));
                                                }));

    const auto wholeSeconds = std::chrono::seconds(static_cast<long long>(std::floor(std::max(deadline.count(), 0.0))));
    asio::co_spawn(pool_, sleep_(wholeSeconds), [self, call](std::exception_ptr failure) {
        if (failure || !call->settle(TerminalScriptingError(TerminalScriptingError::timedOut)))
            return;
        self->stuck_ = true;
        asio::post(self->strand_, [call] { call->stopScript.emit(asio::cancellation_type::terminal); });
    });

    try {
        co_await call->settled.async_receive(asio::use_awaitable);
    } catch (...) {
        // The caller went away: its script is not wanted any more.
        asio::post(strand_, [call] { call->stopScript.emit(asio::cancellation_type::terminal); });
        throw;
    }
    Outcome outcome = *call->take();
    if (auto* text = std::get_if<std::string>(&outcome))
        co_return std::move(*text);
    const auto& failure = std::get<TerminalScriptingError>(outcome);
    log_->error(std::string("AppleScript failed: ") + kindName(failure.kind()));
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
        return TerminalScriptingError::failure(error.message.value_or("AppleScript error " + text::decimal(number)));
    }
}

} // namespace corvane
