#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/codex/CodexAccountIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/work/ContinuationScan.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace corvane {

class Clock;

// What the worker reads of one Codex profile (one codex executable and one Codex home): its
// conversations, one conversation, the signed-in account's allowance. The program reads through a
// CodexStateReader; tests give scripted readers. Implementations are actors: each operation runs
// on the implementer's executor and resumes the caller on its own.
class CodexProfileReader {
public:
    virtual ~CodexProfileReader() = default;

    virtual boost::asio::awaitable<ContinuationScan> scan() = 0;
    virtual boost::asio::awaitable<CodexThreadState> read(CodexConversationReference thread) = 0;
    // Has the profile's app-server unload the conversation when it holds it loaded, so that
    // another Codex can write it; whether it held it.
    virtual boost::asio::awaitable<bool> unload(CodexConversationReference thread) = 0;
    virtual boost::asio::awaitable<WorkAllowance> allowance(Date now) = 0;
    // The signed-in account: its id and its organisation, when it has one.
    virtual boost::asio::awaitable<CodexAccountIdentity> accountIdentity() = 0;
    // Shuts the reader's connections down for good.
    virtual boost::asio::awaitable<void> close() = 0;
    // Drops the reader's connections and caches; they are made again on the next use.
    virtual boost::asio::awaitable<void> reconnect() = 0;
};

// Makes the reader of the profile of a resolved executable path and a Codex home.
using CodexProfileReaderFactory = std::function<std::shared_ptr<CodexProfileReader>(
    const std::string& executable, const std::filesystem::path& home)>;

// The program's readers: a CodexStateReader of the profile on its own strand of `executor`, with
// its own account-only app-server client, which the clock dates.
CodexProfileReaderFactory codexStateReaders(boost::asio::any_io_executor executor,
                                            std::shared_ptr<const Clock> clock);

} // namespace corvane
