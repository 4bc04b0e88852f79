/*
 * Walks a session log one record at a time and tracks whether the turn `turn_` ran from its start
 * to a proven end. record() first offers each record to lifecycle_, which may decide it alone; the
 * others must pass admitted(), which follows the open turn, and then evidence(), which gathers
 * what is known of the target turn. All of these keep state from earlier records, so records must
 * be fed in log order. A false answer means that the record does not fit.
 */
#include "domain/codex/CodexDesktopStopWalk.hpp"

#include "domain/codex/CodexDesktopStopRules.hpp"
#include "domain/codex/RolloutRecord.hpp"
#include "domain/json/Json.hpp"

#include <algorithm>
#include <array>

namespace corvane {

using rollout::Json;

// The target turn has to be its own root, so a turn that names another root is not taken for it.
bool CodexDesktopStopWalk::isTargetTurn(const Json& payload) const {
    return rollout::textMemberIs(payload, "turn_id", turn_) &&
           rollout::textMemberIs(payload, "root_turn_id", turn_);
}

bool CodexDesktopStopWalk::record(const Json& record) {
    const std::string* type = record.is_object() ? rollout::textMember(record, "type") : nullptr;
    const Json* payload = record.is_object() ? rollout::objectMember(record, "payload") : nullptr;
    if (!type || !payload)
        return false;
    // A tool declaration goes to lifecycle_ before observe() sees the record. If it is accepted,
    // the record still passes through all the steps below.
    if (*type == "response_item" && rollout::textMemberIs(*payload, "type", "additional_tools") &&
        !lifecycle_.declareTools(*payload))
        return false;
    // Taken before admitted() can open or close a turn, so observe() sees the turn that was open
    // ahead of this record.
    const std::optional<std::string> openTurnID = openTurn_ ? std::optional(openTurn_->id) : std::nullopt;
    // An empty answer leaves the record to the two stages. False is a decision too, which is why
    // the optional is tested here and not the value in it.
    if (const std::optional<bool> taken =
            lifecycle_.observe(*type, *payload, conversation_, openTurnID, workspace_))
        return *taken;
    return admitted(*type, *payload) && evidence(*type, *payload);
}

// Stage one: the record is of a kind the check knows and fits the turn structure.
bool CodexDesktopStopWalk::admitted(const std::string& type, const Json& payload) {
    if (type == "response_item") {
        const std::string* kind = rollout::textMember(payload, "type");
        // Accepted only without a "call_id" key; even a null one refuses the record.
        if (kind && *kind == "function_call_output")
            return rollout::textMemberIs(payload, "name", "create_thread") &&
                   rollout::textMemberIs(payload, "namespace", "codex_app") &&
                   !rollout::member(payload, "call_id");
        return kind && (*kind == "message" || *kind == "reasoning" || *kind == "additional_tools");
    }
    if (type != "event_msg")
        return type == "session_meta" || type == "turn_context" || type == "world_state" ||
               type == "token_usage_record";

    const std::string* kind = rollout::textMember(payload, "type");
    if (!kind)
        return false;
    if (*kind == "task_started") {
        const std::string* id = rollout::textMember(payload, "turn_id");
        const std::string* root = rollout::textMember(payload, "root_turn_id");
        // Turns do not nest: a start is refused while another turn is open or lifecycle_ is not
        // idle. Every turn is tracked here, not just the target.
        if (openTurn_ || !lifecycle_.isIdle() || !id || !root)
            return false;
        openTurn_ = OpenTurn{*id, *root};
        return true;
    }
    if (*kind == "task_complete") {
        // The end must name both ids of the open turn, so the end of some other turn cannot close
        // it.
        if (!lifecycle_.isIdle() || !openTurn_ || !rollout::textMemberIs(payload, "turn_id", openTurn_->id) ||
            !rollout::textMemberIs(payload, "root_turn_id", openTurn_->root))
            return false;
        openTurn_.reset();
        return true;
    }
    if (*kind == "item_completed") {
        const Json* item = rollout::objectMember(payload, "item");
        if (!item)
            return false;
        const std::string* itemType = rollout::textMember(*item, "type");
        if (!itemType)
            return false;
        if (*itemType == "Reasoning" || *itemType == "AgentMessage")
            return true;
        if (*itemType == "FunctionCallOutput")
            return rollout::textMemberIs(*item, "name", "create_thread") &&
                   rollout::textMemberIs(*item, "namespace", "codex_app");
        // Of the item types, only a user message is tied to the open turn at this stage;
        // evidence() ties the others when the target turn is running.
        if (*itemType == "UserMessage")
            return openTurn_ && rollout::textMemberIs(payload, "thread_id", conversation_) &&
                   rollout::textMemberIs(payload, "turn_id", openTurn_->id) &&
                   CodexDesktopStopRules::isClientUserMessage(*item);
        return false;
    }
    static constexpr std::array<std::string_view, 5> plain{"user_message", "token_count", "agent_message",
                                                           "agent_reasoning", "thread_settings_applied"};
    return std::ranges::find(plain, *kind) != plain.end();
}

// Stage two: what the record says of the target turn.
bool CodexDesktopStopWalk::evidence(const std::string& type, const Json& payload) {
    if (type == "turn_context") {
        // After the target turn has completed, a new context is refused until another
        // "task_started" clears completed_.
        if (completed_)
            return false;
        return !inTargetTurn_ || isTargetTurn(payload);
    }
    const std::string* kind = rollout::textMember(payload, "type");
    if (type == "event_msg" && kind && *kind == "task_started") {
        const auto started = rollout::numberMember(payload, "started_at");
        // A start without a time is not refused here. It clears startedAt_, so a completion of the
        // target turn would then fail.
        startedAt_ = started ? std::optional(CodexDesktopStopRules::date(*started)) : std::nullopt;
        inTargetTurn_ = rollout::textMemberIs(payload, "turn_id", turn_);
        if (inTargetTurn_ && !rollout::textMemberIs(payload, "root_turn_id", turn_))
            return false;
        // Cleared by the start of any turn, so completed_ is still true at the end of the log only
        // if no turn started after the target completed.
        completed_ = false;
        userInputSeen_ = false;
        return true;
    }
    // Records of other turns had to pass admitted() and say nothing about the target.
    if (!inTargetTurn_)
        return true;
    // Only a token count may trail the completion; anything else would be activity after the end.
    if (completed_)
        return type == "event_msg" && kind && *kind == "token_count";

    if (type == "response_item") {
        if (kind && *kind == "message") {
            const std::string* role = rollout::textMember(payload, "role");
            if (!role ||
                (*role != "user" && *role != "assistant" && *role != "developer" && *role != "system"))
                return false;
            // A message with the user role is one proof of user input and the "user_message" event
            // is the other. Either is enough for the completion test.
            userInputSeen_ = userInputSeen_ || *role == "user";
            return true;
        }
        if (kind && *kind == "reasoning")
            return true;
        if (kind && *kind == "additional_tools") {
            const Json* tools = rollout::member(payload, "tools");
            if (!rollout::textMemberIs(payload, "role", "developer") || !tools || !tools->is_array() ||
                tools->size() > 32)
                return false;
            return std::ranges::all_of(*tools, [](const Json& tool) {
                return tool.is_object() && rollout::textMemberIs(tool, "type", "namespace");
            });
        }
        // A "function_call_output" can pass admitted() but not this stage, so within the target
        // turn it is refused unless lifecycle_ decided it earlier.
        return false;
    }
    // "full" may be true or false; only its type and the presence of a "state" object count.
    if (type == "world_state") {
        const Json* full = rollout::member(payload, "full");
        return full && full->is_boolean() && rollout::objectMember(payload, "state");
    }
    if (type == "token_usage_record")
        return rollout::textMemberIs(payload, "thread_id", conversation_) && isTargetTurn(payload);
    // Accepted ahead of the target turn, but not inside it.
    if (type == "session_meta")
        return false;
    return kind && eventEvidence(*kind, payload);
}

// Reached only between the start of the target turn and its completion, because evidence() answers
// for all other records itself.
bool CodexDesktopStopWalk::eventEvidence(const std::string& kind, const Json& payload) {
    if (kind == "task_complete") {
        const auto finished = rollout::numberMember(payload, "completed_at");
        // Depends on what earlier records left behind: user input seen and a start time. A turn
        // that lacks either cannot complete.
        if (!userInputSeen_ || !isTargetTurn(payload) || !startedAt_ || !finished)
            return false;
        const Date completion = CodexDesktopStopRules::date(*finished);
        // With a start at 100, a finish at 100 passes and one at 99 does not. A finish may lie up
        // to 1 s after now_.
        if (completion < *startedAt_ || completion > now_.advanced(1))
            return false;
        completed_ = true;
        return true;
    }
    if (kind == "user_message") {
        userInputSeen_ = true;
        return true;
    }
    if (kind == "token_count" || kind == "agent_message" || kind == "agent_reasoning")
        return true;
    if (kind == "thread_settings_applied")
        return rollout::textMemberIs(payload, "thread_id", conversation_) &&
               rollout::objectMember(payload, "thread_settings");
    if (kind == "item_completed") {
        const Json* item = rollout::objectMember(payload, "item");
        const std::string* itemType = item ? rollout::textMember(*item, "type") : nullptr;
        // Stricter than admitted(): every item must name this conversation and the target turn,
        // and a "FunctionCallOutput" no longer passes.
        return rollout::textMemberIs(payload, "thread_id", conversation_) &&
               rollout::textMemberIs(payload, "turn_id", turn_) && itemType &&
               (*itemType == "Reasoning" || *itemType == "AgentMessage" || *itemType == "UserMessage");
    }
    return false;
}

} // namespace corvane
