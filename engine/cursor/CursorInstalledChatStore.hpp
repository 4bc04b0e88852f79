#pragma once

#include "engine/cursor/CursorChatStore.hpp"
#include "storage/cursor/CursorInstallation.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>

namespace corvane {

// The installation's own chat stores. The account's chats are read on the thread pool (never on
// the backend's strand); the desktop's selection and inventory are read in place.
class CursorInstalledChatStore final : public CursorChatStore {
public:
    // The chats are read for the sessions of `owner`, the user's id.
    CursorInstalledChatStore(CursorInstallation installation, boost::asio::any_io_executor pool,
                             std::uint32_t owner);

    boost::asio::awaitable<std::vector<CodexWorkState>> sessions(CursorAccount account) override;
    boost::asio::awaitable<std::optional<std::string>> selectedDesktopConversation() override;
    std::set<std::string> desktopConversationIDs() const override;
    bool isDesktopDraft(const AgentTargetIdentity& chat) const override;

private:
    CursorInstallation installation_;
    boost::asio::any_io_executor pool_;
    std::uint32_t owner_;
};

} // namespace corvane
