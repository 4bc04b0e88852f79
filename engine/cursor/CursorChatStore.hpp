#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/cursor/CursorAccount.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// The chats that Cursor keeps on disk for its command-line tool and its desktop app. The
// asynchronous calls run where they like and resume their caller on its executor; the others
// answer at once.
class CursorChatStore {
public:
    virtual ~CursorChatStore() = default;

    // The account's chats as Cursor stores them.
    virtual boost::asio::awaitable<std::vector<CodexWorkState>> sessions(CursorAccount account) = 0;
    // The stored value naming the chat selected in the desktop app, if any.
    virtual boost::asio::awaitable<std::optional<std::string>> selectedDesktopConversation() = 0;
    // The ids of every conversation the desktop app holds.
    virtual std::set<std::string> desktopConversationIDs() const = 0;
    // Whether the desktop chat is still an empty draft.
    virtual bool isDesktopDraft(const AgentTargetIdentity& chat) const = 0;
};

} // namespace corvane
