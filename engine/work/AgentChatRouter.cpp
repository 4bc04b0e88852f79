#include "engine/work/AgentChatRouter.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Refusal.hpp"

#include <utility>

namespace corvane {

AgentChatRouter::AgentChatRouter(Read read, Submit submit, std::shared_ptr<AgentChats> cursor,
                                 std::shared_ptr<WorkQueueNativeSessions> native)
    : read_(std::move(read))
    , submit_(std::move(submit))
    , cursor_(std::move(cursor))
    , native_(std::move(native)) {}

AgentChats& AgentChatRouter::requireCursor() const {
    if (!cursor_)
        throw Refusal::unavailable(std::string(cursorUnavailable));
    return *cursor_;
}

boost::asio::awaitable<CodexWorkState>
AgentChatRouter::observe(std::string key, ContinuationConfiguration configuration) const {
    if (native_ && NativeSessionReference::parse(key).has_value())
        co_return co_await native_->observe(std::move(key));
    if (CursorTargetReference::parse(key).has_value())
        co_return co_await requireCursor().observe(ConversationRef::fromKey(key), std::move(configuration));
    co_return co_await read_(std::move(key), std::move(configuration));
}

boost::asio::awaitable<void> AgentChatRouter::deliver(std::string key, std::string message,
                                                      ContinuationConfiguration configuration) const {
    if (CursorTargetReference::parse(key).has_value()) {
        co_await requireCursor().deliver(ConversationRef::fromKey(key), std::move(message),
                                         std::move(configuration));
        co_return;
    }
    co_await submit_(std::move(key), std::move(message), std::move(configuration));
}

} // namespace corvane
