#pragma once

// An Asio executor whose work runs on the Qt event loop's thread: the application's main thread.
// Runtime and coordinator classes only see it as an asio::any_io_executor; this header keeps Qt
// itself out of everything that includes it.

#include <atomic>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <memory>
#include <type_traits>
#include <utility>

namespace corvane::ui {

namespace asio = boost::asio;

// One unit of work, type-erased and move-only, as Asio's handlers are.
class MainThreadTask {
public:
    template <class F>
    explicit MainThreadTask(F&& function)
        : body_(std::make_unique<Body<std::decay_t<F>>>(std::forward<F>(function))) {}
    void operator()() { body_->run(); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void run() = 0;
    };
    template <class F>
    struct Body final : Base {
        explicit Body(F&& f)
            : function(std::move(f)) {}
        explicit Body(const F& f)
            : function(f) {}
        void run() override { function(); }
        F function;
    };
    std::unique_ptr<Base> body_;
};

class QtExecutor;

// The execution context behind QtExecutor. Create it after the QApplication (or
// QCoreApplication) and destroy it before: work posted to it runs in that application's event
// loop, in the order it was posted. Work that has not run when the context goes is destroyed with
// it, and work posted after that is destroyed at once.
class QtEventLoopContext : public asio::execution_context {
public:
    QtEventLoopContext();
    ~QtEventLoopContext();

    QtExecutor executor();
    void post(MainThreadTask task);
    // Whether the caller runs on the thread of the event loop that posted work runs on.
    bool runningInThisThread() const noexcept;

private:
    struct Receiver;
    std::unique_ptr<Receiver> receiver_;
    std::atomic<bool> closed_ = false;
};

// Like Asio's own executors it is possibly blocking unless asked otherwise: work dispatched to it
// (`asio::dispatch`) runs at once when the caller is already on the event loop's thread, and is
// posted to the event loop from any other thread or when never-blocking is required
// (`asio::post`). Asio relies on that: a cancellation handed to a coroutine spawned on this
// executor is dispatched with a pointer into the spawning operation, which must not be left in
// the queue to outlive it.
class QtExecutor {
public:
    explicit QtExecutor(QtEventLoopContext& context) noexcept
        : context_(&context) {}

    asio::execution_context& query(asio::execution::context_t) const noexcept { return *context_; }
    constexpr asio::execution::blocking_t query(asio::execution::blocking_t) const noexcept {
        return possiblyBlocking_ ? asio::execution::blocking_t(asio::execution::blocking.possibly)
                                 : asio::execution::blocking_t(asio::execution::blocking.never);
    }
    QtExecutor require(asio::execution::blocking_t::never_t) const noexcept { return withBlocking(false); }
    QtExecutor require(asio::execution::blocking_t::possibly_t) const noexcept { return withBlocking(true); }

    template <class F>
    void execute(F&& function) const {
        if (possiblyBlocking_ && context_->runningInThisThread()) {
            std::decay_t<F> work(std::forward<F>(function));
            work();
            return;
        }
        context_->post(MainThreadTask(std::forward<F>(function)));
    }

    friend bool operator==(const QtExecutor& a, const QtExecutor& b) noexcept {
        return a.context_ == b.context_ && a.possiblyBlocking_ == b.possiblyBlocking_;
    }
    friend bool operator!=(const QtExecutor& a, const QtExecutor& b) noexcept { return !(a == b); }

private:
    QtExecutor withBlocking(bool possibly) const noexcept {
        QtExecutor executor = *this;
        executor.possiblyBlocking_ = possibly;
        return executor;
    }

    QtEventLoopContext* context_;
    bool possiblyBlocking_ = true;
};

inline QtExecutor QtEventLoopContext::executor() {
    return QtExecutor(*this);
}

} // namespace corvane::ui
