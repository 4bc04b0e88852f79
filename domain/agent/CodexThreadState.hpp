#pragma once

#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexObservedMessage.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/JsonFwd.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What was observed of one agent conversation: a Codex conversation, a Cursor chat or a native
// command-line run. `CodexThreadState{.id = reference}` is a known conversation with nothing else
// seen. Its JSON form names the conversation by its key text.
struct CodexThreadState {
    ConversationRef id;
    std::optional<std::string> name{};
    std::optional<std::string> latestTurn{};
    std::optional<Date> latestTurnStartedAt{};
    std::optional<Date> latestTurnFinishedAt{}; // absent while the turn runs
    std::optional<Date> failedAt{};             // when the turn that stopped at a usage limit ended
    std::optional<std::string> failureID{};     // "legacy:..." for failures carried over from old records
    std::optional<Date> resetsAt{};             // when that usage limit resets
    bool known = true;                          // false: the reader cannot vouch for this state (see issue)
    std::optional<std::string> issue{};
    std::vector<CodexObservedMessage> messages{}; // the user messages
    std::optional<std::string> workspace{};
    std::optional<std::string> phase{}; // free text; the Codex readers write CodexWorkState::Phase texts
    std::optional<std::string> finalResponse{};
    std::optional<AgentTargetIdentity> identity{};
    std::optional<AgentProduct> product{};
    std::optional<Uuid> accountContextID{};
    std::optional<std::string> observationSource{}; // "nativeService" or "qualifiedHistory" for Codex
    std::optional<bool> isQualification{};          // one of the system's own qualification runs
    std::optional<bool> possibleSubmission{};       // a message may have been submitted unconfirmed
    std::optional<bool> archived{};
    std::optional<bool> availableForNewWork{};

    // Whether the conversation may still be working, so that nothing else may be sent to it or
    // to its folder: true unless it is known and its phase is exactly "idle", "completed",
    // "failed" or "interrupted".
    bool mayHaveActiveWork() const;

    // The chat a reader found under an id text, with nothing else seen yet; nothing when the text
    // is no conversation key (empty, or claiming another form's prefix). Such a chat names nothing
    // that could be observed, resumed or sent to, so whoever reads chats (an agent's reader, a
    // decoded list of chats) takes it for a chat without an id and leaves it out.
    static std::optional<CodexThreadState> found(std::string_view id);
    // The chat found under the key of a target identity.
    static std::optional<CodexThreadState> found(const AgentTargetIdentity& identity);

    friend bool operator==(const CodexThreadState&, const CodexThreadState&) = default;
};
BOOST_DESCRIBE_STRUCT(CodexThreadState, (),
                      (id, name, latestTurn, latestTurnStartedAt, latestTurnFinishedAt, failedAt, failureID,
                       resetsAt, known, issue, messages, workspace, phase, finalResponse, identity, product,
                       accountContextID, observationSource, isQualification, possibleSubmission, archived,
                       availableForNewWork))

namespace json {
// A list of chats leaves out, under the rule of CodexThreadState::found, each chat whose id is no
// conversation key; any other fault of an element still fails the list.
template <>
struct Codec<std::vector<CodexThreadState>> {
    static Json encode(const std::vector<CodexThreadState>& chats, const Context& context);
    static std::vector<CodexThreadState> decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
