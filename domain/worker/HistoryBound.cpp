#include "domain/worker/HistoryBound.hpp"

#include "domain/json/Codec.hpp"
#include "domain/text/Graphemes.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace corvane {
namespace {

template <class T>
std::size_t encodedSize(const T& value) {
    return json::encodeText(value).size();
}

// Whether the value still fits beside what was kept before; counts it in when it does.
class ByteBudget {
public:
    explicit ByteBudget(std::size_t bytes)
        : left_(bytes) {}

    template <class T>
    bool take(const T& value) {
        const std::size_t size = encodedSize(value) + 1; // and its separating comma
        if (size > left_)
            return false;
        left_ -= size;
        return true;
    }

private:
    std::size_t left_;
};

// Cuts the text to its listed beginning, answering its whole length; nothing when it is listed whole.
std::optional<std::int64_t> cutToListing(std::string& text) {
    if (text.size() <= HistoryBound::listedMessageBytes)
        return std::nullopt;
    const auto whole = static_cast<std::int64_t>(text.size());
    text = text::graphemePrefixWithinBytes(text, HistoryBound::listedMessageBytes);
    return whole;
}

std::optional<std::int64_t> countOrAbsent(std::size_t count) {
    return count == 0 ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(count));
}

// The chats the bound keeps: those with unsettled actions, then the newest others that fit.
std::vector<CodexThreadState> boundedChats(std::vector<CodexThreadState> chats,
                                           const std::vector<ContinuationAction>& actions) {
    std::unordered_set<std::string> busy;
    for (const ContinuationAction& action : actions)
        if (!action.isSettled())
            busy.insert(text::canonicalKey(action.thread.key()));
    std::vector<bool> withWork(chats.size());
    std::vector<std::size_t> order(chats.size());
    for (std::size_t index = 0; index < chats.size(); ++index) {
        withWork[index] = busy.contains(text::canonicalKey(chats[index].id));
        order[index] = index;
    }
    // Chats with work first, then by their latest turn, newest first; unknown turns last.
    const auto rank = [&](std::size_t index) {
        return std::pair(static_cast<bool>(withWork[index]), chats[index].latestTurnStartedAt);
    };
    std::ranges::stable_sort(order, std::ranges::greater{}, rank);
    ByteBudget budget(HistoryBound::chatBytes);
    std::vector<bool> kept(chats.size(), false);
    for (const std::size_t index : order) {
        if (!withWork[index] && !budget.take(chats[index]))
            break;
        kept[index] = true;
    }
    std::vector<CodexThreadState> bounded;
    for (std::size_t index = 0; index < chats.size(); ++index)
        if (kept[index])
            bounded.push_back(std::move(chats[index]));
    return bounded;
}

} // namespace

std::unordered_set<Uuid> HistoryBound::keptSettledActions(const std::vector<ContinuationAction>& actions) {
    std::unordered_set<Uuid> kept;
    ByteBudget budget(settledActionBytes);
    for (const ContinuationAction& action : actions) {
        if (!action.isSettled())
            continue;
        if (!budget.take(action))
            break;
        kept.insert(action.id);
    }
    return kept;
}

ContinuationAction HistoryBound::listed(ContinuationAction action) {
    action.messageBytes = cutToListing(action.message);
    if (action.deliveryMessage)
        action.deliveryMessageBytes = cutToListing(*action.deliveryMessage);
    return action;
}

WorkerSnapshot HistoryBound::apply(WorkerSnapshot snapshot) {
    const std::unordered_set<Uuid> keptSettled = keptSettledActions(snapshot.actions);
    const std::size_t actionsBefore = snapshot.actions.size();
    std::erase_if(snapshot.actions, [&](const ContinuationAction& action) {
        return action.isSettled() && !keptSettled.contains(action.id);
    });
    const auto listUnsettled = [](std::vector<ContinuationAction>& actions) {
        for (ContinuationAction& action : actions) {
            if (!action.isSettled())
                action = listed(std::move(action));
        }
    };
    listUnsettled(snapshot.actions);
    if (snapshot.cursor)
        listUnsettled(snapshot.cursor->actions); // the Cursor chats' actions, listed again there
    snapshot.omittedActions = countOrAbsent(actionsBefore - snapshot.actions.size());
    if (snapshot.chats) {
        const std::size_t chatsBefore = snapshot.chats->size();
        snapshot.chats = boundedChats(std::move(*snapshot.chats), snapshot.actions);
        snapshot.omittedChats = countOrAbsent(chatsBefore - snapshot.chats->size());
    }
    return snapshot;
}

} // namespace corvane
