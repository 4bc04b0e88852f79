#pragma once

#include "engine/codex/CodexProfileReader.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexProgram.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// The readers of the Codex profiles, one per resolved codex executable and Codex home as
// written, each made on first use and kept until the set is closed. Not thread-safe: its owner
// uses it on one strand, and every wait (making a reader, which looks at its home, on the
// blocking executor) lets other operations of the owner run, so the set may be closed meanwhile;
// a reader is then made no more.
class CodexProfileReaders {
public:
    static constexpr std::string_view stopped = "Codex readers are stopped";

    CodexProfileReaders(CodexProfileReaderFactory makeReader, boost::asio::any_io_executor blocking);

    // The reader of the profile that the resolved program and the home name, or why no codex
    // executable resolved for it. Throws Refusal (unavailable) `stopped` once closed.
    boost::asio::awaitable<std::variant<std::shared_ptr<CodexProfileReader>, CodexConnectionIssue>>
    find(CodexProgram program, std::string home);
    // find(), its CodexConnectionIssue thrown.
    boost::asio::awaitable<std::shared_ptr<CodexProfileReader>> of(CodexProgram program, std::string home);
    // The reader of the profile of an executable's path. Throws as find() does.
    boost::asio::awaitable<std::shared_ptr<CodexProfileReader>> ofResolved(std::string executable,
                                                                           std::string home);
    // Closes the set for good; each reader is closed in turn.
    boost::asio::awaitable<void> close();
    // Drops every reader's connections; the readers stay.
    boost::asio::awaitable<void> reconnect();
    // Whether the set is still open.
    bool open() const { return !closed_; }
    // Throws Refusal (unavailable) `stopped` once closed.
    void requireOpen() const;

private:
    CodexProfileReaderFactory makeReader_;
    boost::asio::any_io_executor blocking_;
    std::map<std::string, std::shared_ptr<CodexProfileReader>> readers_; // by executable and home
    bool closed_ = false;
};

} // namespace corvane
