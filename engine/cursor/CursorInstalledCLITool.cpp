/*
 * Runs the installation's agent programs on a pool thread to read the signed-in account and to
 * create empty chats. Each pooled job carries its own copies of the installation and the stop
 * token, so it does not reach back into this object while it runs. The availability check is the
 * exception: it runs directly on the calling thread.
 */
#include "engine/cursor/CursorInstalledCLITool.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"
#include "networking/cursor/CursorAgentTool.hpp"
#include "networking/process/CommandLineQuery.hpp"
#include "platform/async/RunBlocking.hpp"

#include <filesystem>
#include <utility>

namespace corvane {

CursorInstalledCLITool::CursorInstalledCLITool(CursorInstallation installation,
                                               boost::asio::any_io_executor pool, std::stop_token stop)
    : installation_(std::move(installation))
    , pool_(std::move(pool))
    , stop_(std::move(stop)) {}

boost::asio::awaitable<CursorAccount> CursorInstalledCLITool::account() {
    return runBlocking(pool_, [installation = installation_, stop = stop_] {
        return CursorAgentTool::readAccount(installation, stop);
    });
}

std::optional<std::string> CursorInstalledCLITool::unavailability() const {
    return CursorAgentTool::aboutUnavailability(installation_);
}

boost::asio::awaitable<std::string> CursorInstalledCLITool::createChat(CursorAccount account,
                                                                       std::string workspace) {
    // The account is read again inside the same job, just before the program starts, so a sign-in
    // change since the caller read its account ends in a refusal and "create-chat" is not run.
    return runBlocking(pool_, [installation = installation_, stop = stop_, account = std::move(account),
                               workspace = std::move(workspace)] {
        if (CursorAgentTool::readAccount(installation, stop) != account)
            throw Refusal::unavailable("Cursor account changed before empty-chat creation");
        const std::string output = CommandLineQuery::capture(installation.cli(), {"create-chat"}, 12,
                                                             std::filesystem::path(workspace), stop);
        return text::trimmed(text::repairedUtf8(output));
    });
}

} // namespace corvane
