#pragma once

// The base of every engine that the system runs as an actor: its state is touched only from its
// own strand (a serial executor over the shared thread pool), so it needs no locks. Every public
// operation is a coroutine whose body runs on that strand, reached through `onStrand`. As with
// any actor, the state may change across each co_await inside an operation: re-check it there.

#include "platform/async/RunOn.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

class Actor {
public:
    using Strand = asio::strand<asio::any_io_executor>;

    const Strand& strand() const { return strand_; }

protected:
    explicit Actor(const asio::any_io_executor& executor)
        : strand_(asio::make_strand(executor)) {}
    ~Actor() = default;

    // Runs `operation` (a callable returning asio::awaitable<T>) on the actor's strand and
    // resumes the caller on its own executor with the result (or the exception).
    template <class Operation>
    auto onStrand(Operation&& operation) const {
        return runOn(strand_, std::forward<Operation>(operation));
    }

private:
    Strand strand_;
};

} // namespace corvane
