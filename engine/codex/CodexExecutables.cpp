#include "engine/codex/CodexExecutables.hpp"

#include "platform/async/RunBlocking.hpp"

#include <utility>

namespace corvane {

CodexExecutables::CodexExecutables(boost::asio::any_io_executor blocking)
    : blocking_(std::move(blocking)) {}

template <class Look>
boost::asio::awaitable<std::invoke_result_t<Look, const CodexConnectionSetup&, std::string_view>>
CodexExecutables::lookUp(std::string selection, Look look) const {
    // Named before it is awaited: GCC 12 destroys a capturing temporary of a co_await twice.
    auto made = [selection = std::move(selection), look = std::move(look)] {
        return look(CodexConnectionSetup::current(), selection);
    };
    co_return co_await runBlocking(blocking_, std::move(made));
}

boost::asio::awaitable<std::variant<std::string, CodexConnectionIssue>>
CodexExecutables::resolve(std::string selection) const {
    return lookUp(std::move(selection), [](const CodexConnectionSetup& setup, std::string_view chosen) {
        return setup.resolve(chosen);
    });
}

boost::asio::awaitable<std::string> CodexExecutables::executable(std::string selection) const {
    return lookUp(std::move(selection), [](const CodexConnectionSetup& setup, std::string_view chosen) {
        return setup.executable(chosen);
    });
}

boost::asio::awaitable<FoundExecutable> CodexExecutables::found(std::string selection) const {
    return lookUp(std::move(selection), [](const CodexConnectionSetup& setup, std::string_view chosen) {
        return setup.found(chosen);
    });
}

} // namespace corvane
