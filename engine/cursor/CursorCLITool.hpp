#pragma once

#include "domain/cursor/CursorAccount.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

namespace corvane {

// Cursor's command-line agent tool: the account it is signed in to, and the empty chats it
// creates. The asynchronous calls run where they like and resume their caller on its executor.
class CursorCLITool {
public:
    virtual ~CursorCLITool() = default;

    // The signed-in account; throws when it cannot be read.
    virtual boost::asio::awaitable<CursorAccount> account() = 0;
    // Why account() would fail now without trying it, asked before each periodic read so that an
    // absent tool costs no failed read; nothing when it is to be tried.
    virtual std::optional<std::string> unavailability() const = 0;
    // Creates an empty chat in the workspace while the tool is still signed in to the account; the
    // tool's answer, which should be the new chat's id.
    virtual boost::asio::awaitable<std::string> createChat(CursorAccount account, std::string workspace) = 0;
};

} // namespace corvane
