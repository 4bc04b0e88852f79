#include "domain/worker/HistoryBound.hpp"

#include "domain/json/Codec.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/text/Graphemes.hpp"
#include "domain/text/Text.hpp"
#include "domain/worker/UnsettledListing.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace corvane {
namespace {

using Listed = UnsettledListing::Listed;

Listed encoded(ContinuationAction action) {
    std::string text = json::encodeText(action);
    return Listed{std::move(action), std::move(text)};
}

// A chat and the JSON text it is measured and written by.
struct EncodedChat {
    CodexThreadState chat;
    std::string text;
};

// Whether a text still fits beside those kept before; counts it in when it does.
class ByteBudget {
public:
    explicit ByteBudget(std::size_t bytes)
        : left_(bytes) {}

    bool take(const std::string& text) {
        const std::size_t size = text.size() + 1; // and its separating comma
        if (size > left_)
            return false;
        left_ -= size;
        return true;
    }

private:
    std::size_t left_;
};

// The JSON array of the elements' texts.
template <class Element>
std::string arrayText(const std::vector<Element>& elements) {
    std::size_t bytes = 2 + elements.size();
    for (const Element& element : elements)
        bytes += element.text.size();
    std::string text;
    text.reserve(bytes);
    text += '[';
    for (std::size_t index = 0; index < elements.size(); ++index) {
        if (index > 0)
            text += ',';
        text += elements[index].text;
    }
    text += ']';
    return text;
}

std::vector<ContinuationAction> actionsOf(std::vector<Listed> listed) {
    std::vector<ContinuationAction> actions;
    actions.reserve(listed.size());
    for (Listed& entry : listed)
        actions.push_back(std::move(entry.action));
    return actions;
}

// The snapshot's JSON text put together from texts written before: its members besides its lists
// from one encoding of the snapshot with those lists emptied, the lists from the texts of their
// elements, by which the bound measured them. It puts together what json::encodeText writes of
// the whole snapshot.
class SnapshotText {
public:
    // The texts of the snapshot's lists, as JSON arrays.
    struct Lists {
        std::string actions;
        std::string chats;         // when the snapshot lists its chats
        std::string cursorActions; // when it has a Cursor part
    };

    // `frame`: the snapshot with its actions, chats and Cursor actions empty and no count of
    // unsettled actions left out.
    explicit SnapshotText(const WorkerSnapshot& frame) {
        const json::Json encoded = json::encode(frame);
        snapshot_ = membersOf(encoded);
        if (const auto cursor = encoded.find("cursor"); cursor != encoded.end())
            cursor_ = membersOf(*cursor);
    }

    // The snapshot's text with these lists and this count of unsettled actions left out.
    std::string text(const Lists& lists, std::optional<std::int64_t> omittedUnsettledActions) const {
        std::string text = "{";
        for (const Member& member : snapshot_) {
            if (text.size() > 1)
                text += ',';
            text += member.key;
            if (member.name == "actions")
                text += lists.actions;
            else if (member.name == "chats")
                text += lists.chats;
            else if (member.name == "cursor")
                text += objectText(cursor_, "actions", lists.cursorActions);
            else
                text += member.value;
        }
        // The snapshot's last member.
        if (omittedUnsettledActions)
            text += R"(,"omittedUnsettledActions":)" + json::write(json::Json(*omittedUnsettledActions));
        text += '}';
        return text;
    }

private:
    struct Member {
        std::string name;
        std::string key; // the name as JSON writes it, with the colon after it
        std::string value;
    };

    static std::vector<Member> membersOf(const json::Json& object) {
        std::vector<Member> members;
        for (const auto& [name, value] : object.items())
            members.push_back(Member{name, json::write(json::Json(name)) + ':', json::write(value)});
        return members;
    }

    static std::string objectText(const std::vector<Member>& members, std::string_view replaced,
                                  const std::string& replacement) {
        std::string text = "{";
        for (const Member& member : members) {
            if (text.size() > 1)
                text += ',';
            text += member.key;
            text += member.name == replaced ? replacement : member.value;
        }
        text += '}';
        return text;
    }

    std::vector<Member> snapshot_;
    std::vector<Member> cursor_;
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
std::vector<EncodedChat> boundedChats(std::vector<CodexThreadState> chats,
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
    std::vector<std::optional<std::string>> kept(chats.size());
    for (const std::size_t index : order) {
        std::string text = json::encodeText(chats[index]);
        if (!withWork[index] && !budget.take(text))
            break;
        kept[index] = std::move(text);
    }
    std::vector<EncodedChat> bounded;
    for (std::size_t index = 0; index < chats.size(); ++index)
        if (kept[index])
            bounded.push_back(EncodedChat{std::move(chats[index]), std::move(*kept[index])});
    return bounded;
}

// The texts of the settled actions the bound keeps, by id (HistoryBound::keptSettledActions).
std::unordered_map<Uuid, std::string> keptSettledTexts(const std::vector<ContinuationAction>& actions) {
    std::unordered_map<Uuid, std::string> kept;
    ByteBudget budget(HistoryBound::settledActionBytes);
    for (const ContinuationAction& action : actions) {
        if (!action.isSettled())
            continue;
        std::string text = json::encodeText(action);
        if (!budget.take(text))
            break;
        kept.emplace(action.id, std::move(text));
    }
    return kept;
}

} // namespace

std::unordered_set<Uuid> HistoryBound::keptSettledActions(const std::vector<ContinuationAction>& actions) {
    std::unordered_set<Uuid> kept;
    for (const auto& [id, text] : keptSettledTexts(actions))
        kept.insert(id);
    return kept;
}

ContinuationAction HistoryBound::listed(ContinuationAction action, std::size_t bytes) {
    cutToListing(action.message, action.messageBytes, bytes);
    if (action.deliveryMessage)
        cutToListing(*action.deliveryMessage, action.deliveryMessageBytes, bytes);
    return action;
}

WorkerSnapshot HistoryBound::apply(WorkerSnapshot snapshot) {
    return encode(std::move(snapshot)).snapshot();
}

EncodedSnapshot HistoryBound::encode(WorkerSnapshot snapshot) {
    // Every part is encoded once: the texts that measure the parts make up the snapshot's text.
    std::unordered_map<Uuid, std::string> keptSettled = keptSettledTexts(snapshot.actions);
    std::vector<EncodedChat> chats;
    if (snapshot.chats) {
        // Chats are kept for the work of every unsettled action, listed or not.
        const std::size_t chatsBefore = snapshot.chats->size();
        chats = boundedChats(std::move(*snapshot.chats), snapshot.actions);
        snapshot.chats.emplace();
        snapshot.omittedChats = countOrAbsent(chatsBefore - chats.size());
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
    const std::vector<ContinuationAction> all = std::move(snapshot.actions);
    snapshot.actions.clear();
    std::vector<Listed> settled;
    std::unordered_set<Uuid> inActions;
    for (const ContinuationAction& action : all) {
        inActions.insert(action.id);
        if (const auto text = keptSettled.find(action.id); action.isSettled() && text != keptSettled.end())
            settled.push_back(Listed{action, text->second});
    }
    std::vector<ContinuationAction> cursorActions;
    std::vector<Listed> cursorOthers;
    if (snapshot.cursor) {
        // The Cursor part lists the Cursor chats' actions again: those of `actions` come back with
        // them, and one found only there is listed as a listing shows it.
        cursorActions = std::move(snapshot.cursor->actions);
        snapshot.cursor->actions.clear();
        for (const ContinuationAction& action : cursorActions) {
            if (unsettled.contains(action.id))
                unsettled.listTwice(action.id);
            else if (!action.isSettled())
                cursorOthers.push_back(encoded(listed(action)));
            else if (const auto text = keptSettled.find(action.id); text != keptSettled.end())
                cursorOthers.push_back(Listed{action, text->second});
            else if (!inActions.contains(action.id))
                cursorOthers.push_back(encoded(action));
        }
    }
    snapshot.omittedActions = countOrAbsent(settledLeftOut);
    snapshot.omittedUnsettledActions.reset();
    const SnapshotText text(snapshot);

    // Measured with the count at its largest, so that the count written later fits too.
    const std::size_t rest =
        text.text(SnapshotText::Lists{arrayText(settled), arrayText(chats), arrayText(cursorOthers)},
                  countOrAbsent(unsettled.size()))
            .size();
    const std::size_t room = frameBytes - replyMarginBytes;
    const UnsettledListing::Kept kept = unsettled.fit(rest < room ? room - rest : 0);
    snapshot.omittedUnsettledActions = countOrAbsent(unsettled.size() - kept.size());

    // Back in the order of the lists they came from.
    const auto restored = [&](const std::vector<ContinuationAction>& from, std::vector<Listed> others) {
        std::vector<Listed> ordered;
        ordered.reserve(others.size() + kept.size());
        auto other = others.begin();
        for (const ContinuationAction& action : from) {
            if (const Listed* found = kept.find(action.id))
                ordered.push_back(*found);
            else if (other != others.end() && other->action.id == action.id)
                ordered.push_back(std::move(*other++));
        }
        return ordered;
    };
    // With some unsettled actions left out, those listed come first, in the order they were chosen
    // by: what a reader of the listing wants to see is what comes next.
    const auto rankedFirst = [&](std::vector<Listed> others) {
        std::vector<Listed> ordered = kept.ranked();
        ordered.reserve(ordered.size() + others.size());
        std::ranges::move(others, std::back_inserter(ordered));
        return ordered;
    };
    const std::vector<Listed> actions = snapshot.omittedUnsettledActions ? rankedFirst(std::move(settled))
                                                                         : restored(all, std::move(settled));
    std::vector<Listed> cursorListed;
    if (snapshot.cursor)
        cursorListed = restored(cursorActions, std::move(cursorOthers));
    std::string written =
        text.text(SnapshotText::Lists{arrayText(actions), arrayText(chats), arrayText(cursorListed)},
                  snapshot.omittedUnsettledActions);

    snapshot.actions = actionsOf(actions);
    if (snapshot.cursor)
        snapshot.cursor->actions = actionsOf(std::move(cursorListed));
    if (snapshot.chats)
        for (EncodedChat& chat : chats)
            snapshot.chats->push_back(std::move(chat.chat));
    return EncodedSnapshot(std::move(snapshot), std::move(written));
}

} // namespace corvane
