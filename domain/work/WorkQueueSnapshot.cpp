/*
 * Answers which chats the queue holds and which task it is on, and converts the snapshot to and
 * from JSON. Ownership is recomputed from targets and items on each call, so it follows their
 * current content.
 */
#include "domain/work/WorkQueueSnapshot.hpp"

#include "domain/json/Codec.hpp"

#include <algorithm>

namespace corvane {

std::unordered_set<ConversationRef> WorkQueueSnapshot::ownedThreads() const {
    std::unordered_set<ConversationRef> owned;
    // Insertion and lookup must use the same form, or equivalent spellings would miss each other.
    const auto own = [&](const ConversationRef& thread) { owned.insert(thread.equivalenceForm()); };
    for (const WorkTarget& target : targets)
        own(target.thread);
    for (const WorkItem& item : items) {
        // A finished task releases its chats, unless a target or another unfinished task still
        // holds them.
        if (isTerminal(item.state))
            continue;
        own(item.thread);
        if (item.originThread)
            own(*item.originThread);
        for (const WorkRun& run : item.runs)
            own(run.delivery.thread);
    }
    return owned;
}

bool WorkQueueSnapshot::ownsThread(const ConversationRef& thread) const {
    return ownedThreads().contains(thread.equivalenceForm());
}

const WorkItem* WorkQueueSnapshot::active() const {
    // Returned whatever its state; on a page it may be absent from the items.
    if (currentTask)
        return &*currentTask;
    const auto found = std::ranges::find_if(items, [](const WorkItem& item) { return isActive(item.state); });
    return found == items.end() ? nullptr : &*found;
}

namespace json {

Json Codec<WorkQueueSnapshot>::encode(const WorkQueueSnapshot& value, const Context& context) {
    return RecordCodec<WorkQueueSnapshot>::encode(value, context);
}

WorkQueueSnapshot Codec<WorkQueueSnapshot>::decode(const Json& value, const Context& context) {
    return RecordCodec<WorkQueueSnapshot>::decode(value, context);
}

} // namespace json

} // namespace corvane
