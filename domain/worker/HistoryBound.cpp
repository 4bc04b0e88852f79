#include "domain/worker/HistoryBound.hpp"

#include "domain/json/Codec.hpp"
#include "domain/text/Graphemes.hpp"
#include "domain/text/Text.hpp"
#include "domain/worker/UnsettledListing.hpp"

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

// Cuts the text to its beginning within `bytes`, keeping the whole text's length in `whole`; a
// text listed whole is left alone.
void cutToListing(SharedText& text, std::optional<std::int64_t>& whole, std::size_t bytes) {
    if (text.size() <= bytes)
        return;
    if (!whole)
        whole = static_cast<std::int64_t>(text.size());
    text = text::graphemePrefixWithinBytes(text, bytes);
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
        withWork[index] = busy.contains(text::canonicalKey(chats[index].id.key()));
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

ContinuationAction HistoryBound::listed(ContinuationAction action, std::size_t bytes) {
    cutToListing(action.message, action.messageBytes, bytes);
    if (action.deliveryMessage)
        cutToListing(*action.deliveryMessage, action.deliveryMessageBytes, bytes);
    return action;
}

WorkerSnapshot HistoryBound::apply(WorkerSnapshot snapshot) {
    const std::unordered_set<Uuid> keptSettled = keptSettledActions(snapshot.actions);
    if (snapshot.chats) {
        // Chats are kept for the work of every unsettled action, listed or not.
        const std::size_t chatsBefore = snapshot.chats->size();
        snapshot.chats = boundedChats(std::move(*snapshot.chats), snapshot.actions);
        snapshot.omittedChats = countOrAbsent(chatsBefore - snapshot.chats->size());
    }

    // The unsettled actions are taken out while the rest of the snapshot is measured, and come
    // back in the form and number that fit beside it.
    UnsettledListing unsettled;
    std::size_t settledLeftOut = 0;
    for (std::size_t index = 0; index < snapshot.actions.size(); ++index) {
        const ContinuationAction& action = snapshot.actions[index];
        if (!action.isSettled())
            unsettled.add(action, index == 0);
        else if (!keptSettled.contains(action.id))
            ++settledLeftOut;
    }
    std::vector<ContinuationAction> all = std::move(snapshot.actions);
    snapshot.actions.clear();
    std::unordered_set<Uuid> inActions;
    for (const ContinuationAction& action : all) {
        inActions.insert(action.id);
        if (action.isSettled() && keptSettled.contains(action.id))
            snapshot.actions.push_back(action);
    }
    std::vector<ContinuationAction> cursorActions;
    if (snapshot.cursor) {
        // The Cursor part lists the Cursor chats' actions again: those of `actions` come back with
        // them, and one found only there is listed as a listing shows it.
        cursorActions = std::move(snapshot.cursor->actions);
        snapshot.cursor->actions.clear();
        for (const ContinuationAction& action : cursorActions) {
            if (unsettled.contains(action.id))
                unsettled.listTwice(action.id);
            else if (!action.isSettled())
                snapshot.cursor->actions.push_back(listed(action));
            else if (keptSettled.contains(action.id) || !inActions.contains(action.id))
                snapshot.cursor->actions.push_back(action);
        }
    }
    snapshot.omittedActions = countOrAbsent(settledLeftOut);

    // Measured with the count at its largest, so that the count written later fits too.
    snapshot.omittedUnsettledActions = countOrAbsent(unsettled.size());
    const std::size_t rest = encodedSize(snapshot);
    const std::size_t room = frameBytes - replyMarginBytes;
    const UnsettledListing::Kept kept = unsettled.fit(rest < room ? room - rest : 0);
    snapshot.omittedUnsettledActions = countOrAbsent(unsettled.size() - kept.size());

    // Back in the order of the lists they came from.
    const auto restored = [&](const std::vector<ContinuationAction>& from,
                              std::vector<ContinuationAction> others) {
        std::vector<ContinuationAction> ordered;
        ordered.reserve(others.size() + kept.size());
        auto other = others.begin();
        for (const ContinuationAction& action : from) {
            if (const auto found = kept.find(action.id); found != kept.end())
                ordered.push_back(found->second);
            else if (other != others.end() && other->id == action.id)
                ordered.push_back(std::move(*other++));
        }
        return ordered;
    };
    snapshot.actions = restored(all, std::move(snapshot.actions));
    if (snapshot.cursor)
        snapshot.cursor->actions = restored(cursorActions, std::move(snapshot.cursor->actions));
    return snapshot;
}

} // namespace corvane
