// The backend's chat discovery: the chats of the last refresh that the work queue may consider.

#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/cursor/CursorReadingAge.hpp"

#include <unordered_set>

namespace corvane {

asio::awaitable<std::vector<CodexThreadState>>
CursorExecutionBackend::discover(ContinuationConfiguration /*configuration*/) {
    return onStrand([this]() -> asio::awaitable<std::vector<CodexThreadState>> {
        std::vector<CodexThreadState> chats;
        if (!accountAt_ || !CursorReadingAge::discoveryAccount().accepts(*accountAt_, now()))
            co_return chats;
        // The chats that the registry or a managed run vouches for.
        std::unordered_set<std::string> known(observedRuntimeKeys_.begin(), observedRuntimeKeys_.end());
        for (const CursorSessionObservation& session : stored_.sessions)
            known.insert(session.state.thread.id);
        for (const CursorDispatchIntent& intent : stored_.dispatches)
            known.insert(intent.identity.key());
        for (const CodexThreadState& chat : value_.chats) {
            if (chat.known || chat.workspace || chat.latestTurn || chat.possibleSubmission == true ||
                (chat.phase && *chat.phase != "unknown") || known.contains(chat.id)) {
                chats.push_back(chat);
            }
        }
        co_return chats;
    });
}

} // namespace corvane
