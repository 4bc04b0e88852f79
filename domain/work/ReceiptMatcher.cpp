/*
 * Decides whether an observed message is the one that a submitted action delivered. The
 * constructor brings the delivered text and the baseline turns into canonical form once, and
 * matches brings each message's turn into the same form before looking it up. prepares tells
 * whether a matcher kept from earlier still belongs to the action's current attempt.
 */
#include "domain/work/ReceiptMatcher.hpp"

#include "domain/text/Text.hpp"
#include "domain/work/ContinuationAction.hpp"

#include <algorithm>
#include <bit>
#include <functional>

namespace corvane {
namespace {
// How much earlier than the recorded intent a receipt's turn may be stamped as started.
constexpr double receiptClockTolerance = 1;

std::size_t hashOf(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}
} // namespace

// Twice the number of turns, at least 8, rounded up to a power of two: 5 turns give 16 slots, none
// give 8. Since half the slots or more stay free, the probing in indexOf always ends.
ReceiptMatcher::TurnSet::TurnSet(const std::vector<std::string>& turns)
    : slots_(std::bit_ceil(std::max<std::size_t>(2 * turns.size(), 8))) {
    std::size_t size = 0;
    for (const std::string& turn : turns)
        size += turn.size();
    keys_.reserve(size); // a canonical form longer than its turn costs one more allocation at most
    for (const std::string& turn : turns) {
        const std::size_t offset = keys_.size();
        text::appendCanonicalKey(keys_, turn);
        // This view is used only within the current pass, because the next append may move the
        // buffer. Slots hold offsets instead of views for the same reason.
        const std::string_view key = std::string_view(keys_).substr(offset);
        const std::size_t hash = hashOf(key);
        Slot& slot = slots_[indexOf(key, hash)];
        if (slot.length == std::string_view::npos)
            slot = Slot{hash, offset, key.size()};
        else
            keys_.resize(offset); // the same turn spelled again
    }
}

std::string_view ReceiptMatcher::TurnSet::keyOf(const Slot& slot) const {
    return std::string_view(keys_).substr(slot.offset, slot.length);
}

std::size_t ReceiptMatcher::TurnSet::indexOf(std::string_view key, std::size_t hash) const {
    // The mask replaces a modulo and works only for a power of two. With 16 slots it is 15, and
    // probing goes on from index 15 to 0.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
        const Slot& slot = slots_[index];
        if (slot.length == std::string_view::npos || (slot.hash == hash && keyOf(slot) == key))
            return index;
    }
}

bool ReceiptMatcher::TurnSet::contains(std::string_view canonicalTurn) const {
    return slots_[indexOf(canonicalTurn, hashOf(canonicalTurn))].length != std::string_view::npos;
}

ReceiptMatcher::ReceiptMatcher(const ContinuationAction& action)
    : action_(action.id)
    , attempt_(action.attemptID)
    , deliveredText_(text::canonicalKey(action.deliveredText())) {
    // Without a submission time earliest_ stays empty, and matches then refuses every message.
    if (action.submittedAt)
        earliest_ = action.submittedAt->advanced(-receiptClockTolerance);
    if (action.baselineTurn)
        baselineTurn_ = text::canonicalKey(*action.baselineTurn);
    if (action.baselineMessageTurns)
        baselineMessageTurns_.emplace(*action.baselineMessageTurns);
}

bool ReceiptMatcher::prepares(const ContinuationAction& action) const {
    return action.id == action_ && action.attemptID == attempt_;
}

bool ReceiptMatcher::matches(const CodexThreadState& conversation, const CodexObservedMessage& received,
                             std::optional<Date> limit) const {
    if (!conversation.known || !earliest_ || !received.startedAt)
        return false;
    // The cheap tests first: a conversation's history mostly fails on its start time alone.
    if (*received.startedAt < *earliest_)
        return false;
    // The limit is exclusive while the earliest moment is inclusive: for an intent at 100 s and a
    // limit of 110 s, a start at 99 s passes and one at 110 s does not.
    if (limit && !(*received.startedAt < *limit))
        return false;
    if (!text::canonicallyEqual(received.text, deliveredText_))
        return false;
    // Computed only now, so that messages failing on time or text do not pay for the conversion.
    const std::string turn = text::canonicalKey(received.turn);
    if (baselineTurn_ && turn == *baselineTurn_)
        return false;
    return !baselineMessageTurns_ || !baselineMessageTurns_->contains(turn);
}

} // namespace corvane
