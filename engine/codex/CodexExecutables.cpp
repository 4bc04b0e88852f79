#include "engine/codex/CodexExecutables.hpp"

#include "platform/async/RunBlocking.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <utility>

namespace corvane {

CodexExecutables::CodexExecutables(boost::asio::any_io_executor blocking)
    : blocking_(std::move(blocking)) {}

boost::asio::awaitable<CodexProgram> CodexExecutables::program(std::string selection,
                                                               std::optional<CodexProgram> within) const {
    // The program a run began with is its own selection's without another look.
    if (within && within->selection() == selection)
        co_return std::move(*within);
    // Named before it is awaited: GCC 12 destroys a capturing temporary of a co_await twice.
    auto resolve = [selection = std::move(selection), within = std::move(within)]() mutable {
        if (within)
            return within->of(std::move(selection));
        return CodexProgram(CodexConnectionSetup::current(), std::move(selection));
    };
    co_return co_await runBlocking(blocking_, std::move(resolve));
}

boost::asio::awaitable<FoundExecutable> CodexExecutables::found(std::string selection,
                                                                std::optional<CodexProgram> within) const {
    const CodexProgram resolved = co_await program(std::move(selection), std::move(within));
    auto canonical = [path = resolved.executable()] {
        return FoundExecutable{path, platform::canonicalPath(path)};
    };
    co_return co_await runBlocking(blocking_, std::move(canonical));
}

} // namespace corvane
