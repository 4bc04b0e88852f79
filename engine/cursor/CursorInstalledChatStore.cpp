/*
 * Gives access to the chats of one installation and splits the work by where it runs: the session
 * listing goes to the pool with copies of all it needs, while the desktop queries call the
 * installation on the caller's own thread.
 */
#include "engine/cursor/CursorInstalledChatStore.hpp"

#include "platform/async/RunBlocking.hpp"

#include <utility>

namespace corvane {

CursorInstalledChatStore::CursorInstalledChatStore(CursorInstallation installation,
                                                   boost::asio::any_io_executor pool, std::uint32_t owner)
    : installation_(std::move(installation))
    , pool_(std::move(pool))
    , owner_(owner) {}

boost::asio::awaitable<std::vector<CodexWorkState>>
CursorInstalledChatStore::sessions(CursorAccount account) {
    return runBlocking(pool_, [installation = installation_, owner = owner_, account = std::move(account)] {
        return installation.sessions(account, owner);
    });
}

boost::asio::awaitable<std::optional<std::string>> CursorInstalledChatStore::selectedDesktopConversation() {
    // Nothing is awaited here, so the lookup runs to its end on whatever executor the awaiting
    // coroutine uses.
    co_return installation_.selectedDesktopConversation();
}

std::set<std::string> CursorInstalledChatStore::desktopConversationIDs() const {
    return installation_.desktopConversationIDs();
}

bool CursorInstalledChatStore::isDesktopDraft(const AgentTargetIdentity& chat) const {
    return installation_.isDesktopDraft(chat);
}

} // namespace corvane
