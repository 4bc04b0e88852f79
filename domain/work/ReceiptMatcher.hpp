#pragma once

#include "domain/agent/CodexObservedMessage.hpp"
#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct ContinuationAction;

// The receipt rule of one submitted action, prepared once: the delivered text and every baseline
// turn are kept in canonical form, so that deciding a message costs a few comparisons and one
// lookup however many turns the conversation held when the intent was recorded. A confirmation
// that reads the same conversation again and again keeps one matcher for the submission.
class ReceiptMatcher {
public:
    explicit ReceiptMatcher(const ContinuationAction& action);

    // Whether this matcher was prepared from the same submission of the same action (a new
    // intent of the action carries a new attempt id and baseline).
    bool prepares(const ContinuationAction& action) const;

    // Whether the message proves the delivery: the conversation is known, the intent was
    // recorded, the turn started no earlier than 1 s before the intent (and, with a limit,
    // strictly before it), the turn is neither the baseline turn nor one that already held a
    // message, and the text is the delivered text.
    bool matches(const CodexThreadState& conversation, const CodexObservedMessage& message,
                 std::optional<Date> limit = std::nullopt) const;

private:
    // The canonical forms of the turns that held a message when the intent was recorded, kept
    // in one buffer and found through an open-addressing table of their hashes: preparing a long
    // conversation's baseline costs no allocation per turn.
    class TurnSet {
    public:
        explicit TurnSet(const std::vector<std::string>& turns);
        bool contains(std::string_view canonicalTurn) const;

    private:
        struct Slot {
            std::size_t hash = 0;
            std::size_t offset = 0;
            std::size_t length = std::string_view::npos; // npos: the slot is free
        };
        std::string_view keyOf(const Slot& slot) const;
        // The index of the slot that holds the key, or of the free slot where it belongs.
        std::size_t indexOf(std::string_view key, std::size_t hash) const;

        std::string keys_;
        std::vector<Slot> slots_; // a power of two in number, at most half of them taken
    };

    Uuid action_;
    std::optional<Uuid> attempt_;
    std::optional<Date> earliest_; // absent for an action never submitted
    std::optional<std::string> baselineTurn_;
    std::string deliveredText_;
    std::optional<TurnSet> baselineMessageTurns_;
};

} // namespace corvane
