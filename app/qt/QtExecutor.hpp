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

private:
    struct Receiver;
    std::unique_ptr<Receiver> receiver_;
    std::atomic<bool> closed_ = false;
};

class QtExecutor {
public:
    explicit QtExecutor(QtEventLoopContext& context) noexcept
        : context_(&context) {}

    asio::execution_context& query(asio::execution::context_t) const noexcept { return *context_; }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    QtExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template <class F>
    void execute(F&& function) const {
        context_->post(MainThreadTask(std::forward<F>(function)));
    }

    friend bool operator==(const QtExecutor& a, const QtExecutor& b) noexcept {
        return a.context_ == b.context_;
    }
    friend bool operator!=(const QtExecutor& a, const QtExecutor& b) noexcept { return !(a == b); }

private:
    QtEventLoopContext* context_;
};

inline QtExecutor QtEventLoopContext::executor() {
    return QtExecutor(*this);
}

} // namespace corvane::ui
