#include "engine/codex/CodexProfileReaders.hpp"

#include "domain/core/Refusal.hpp"
#include "platform/async/RunBlocking.hpp"

#include <filesystem>
#include <utility>

namespace corvane {

CodexProfileReaders::CodexProfileReaders(CodexProfileReaderFactory makeReader,
                                         boost::asio::any_io_executor blocking)
    : makeReader_(std::move(makeReader))
    , blocking_(std::move(blocking)) {}

void CodexProfileReaders::requireOpen() const {
    if (closed_)
        throw Refusal::unavailable(std::string(stopped));
}

boost::asio::awaitable<std::variant<std::shared_ptr<CodexProfileReader>, CodexConnectionIssue>>
CodexProfileReaders::find(CodexProgram program, std::string home) {
    requireOpen();
    if (const auto* issue = std::get_if<CodexConnectionIssue>(&program.resolved()))
        co_return *issue;
    co_return co_await ofResolved(std::get<std::string>(program.resolved()), std::move(home));
}

boost::asio::awaitable<std::shared_ptr<CodexProfileReader>> CodexProfileReaders::of(CodexProgram program,
                                                                                    std::string home) {
    auto reader = co_await find(std::move(program), std::move(home));
    if (const auto* issue = std::get_if<CodexConnectionIssue>(&reader))
        throw *issue;
    co_return std::get<std::shared_ptr<CodexProfileReader>>(std::move(reader));
}

boost::asio::awaitable<std::shared_ptr<CodexProfileReader>>
CodexProfileReaders::ofResolved(std::string executable, std::string home) {
    // Closed while the executable was looked at: no reader is made any more.
    requireOpen();
    const std::string key = executable + "|" + home;
    if (const auto cached = readers_.find(key); cached != readers_.end())
        co_return cached->second;
    // A reader looks at its home as it is made: it is made on the blocking executor. Another
    // operation may have made the profile's reader meanwhile; the first one made is kept.
    auto make = [makeReader = makeReader_, executable = std::move(executable), home = std::move(home)] {
        return makeReader(executable, std::filesystem::path(home));
    };
    std::shared_ptr<CodexProfileReader> made = co_await runBlocking(blocking_, std::move(make));
    requireOpen();
    co_return readers_.try_emplace(key, std::move(made)).first->second;
}

boost::asio::awaitable<void> CodexProfileReaders::close() {
    closed_ = true;
    // Closed before the first reader is, so that nothing gets a reader meanwhile.
    const auto readers = std::exchange(readers_, {});
    for (const auto& [key, reader] : readers)
        co_await reader->close();
}

boost::asio::awaitable<void> CodexProfileReaders::reconnect() {
    const auto readers = readers_;
    for (const auto& [key, reader] : readers)
        co_await reader->reconnect();
}

} // namespace corvane
