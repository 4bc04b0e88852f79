#include "engine/codex/CodexExecutables.hpp"

#include "platform/async/RunBlocking.hpp"

#include <utility>

namespace corvane {

CodexExecutables::CodexExecutables(boost::asio::any_io_executor blocking)
    : blocking_(std::move(blocking)) {}

boost::asio::awaitable<std::variant<std::string, CodexConnectionIssue>>
CodexExecutables::resolve(std::string selection) const {
    // Named before it is awaited: GCC 12 destroys a capturing temporary of a co_await twice.
    auto look = [selection = std::move(selection)] {
        return CodexConnectionSetup::current().resolve(selection);
    };
    co_return co_await runBlocking(blocking_, std::move(look));
}

boost::asio::awaitable<std::string> CodexExecutables::executable(std::string selection) const {
    auto look = [selection = std::move(selection)] {
        return CodexConnectionSetup::current().executable(selection);
    };
    co_return co_await runBlocking(blocking_, std::move(look));
}

boost::asio::awaitable<FoundExecutable> CodexExecutables::found(std::string selection) const {
    auto look = [selection = std::move(selection)] {
        return CodexConnectionSetup::current().found(selection);
    };
    co_return co_await runBlocking(blocking_, std::move(look));
}

} // namespace corvane
