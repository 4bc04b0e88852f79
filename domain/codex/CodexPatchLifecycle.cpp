/*
 * Checks the trail of file patches in a rollout as a small state machine. The exec tool must be
 * declared before a call can open; the open call then needs exactly one accepted report of file
 * changes before its output can close it. observe() sorts records to these steps by their type,
 * while declareTools() is fed separately. Each step runs all its checks before it writes to the
 * shared fields, and only one call can be open at a time.
 */
#include "domain/codex/CodexPatchLifecycle.hpp"

#include "domain/codex/RolloutRecord.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonError.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace corvane {

using rollout::Json;

namespace {

constexpr std::size_t maximumIDLength = 256;      // characters of a call id or an item id
constexpr std::size_t maximumChanges = 128;       // file changes in one file-change item
constexpr std::size_t maximumInputBytes = 524288; // UTF-8 bytes of a tool call's input
constexpr std::string_view patchHead = "text(await tools.apply_patch(";
constexpr std::string_view patchTail = "));";
constexpr std::array<std::string_view, 3> changeTypes{"add", "update", "delete"};

// A call or item id: non-empty text of at most 256 characters that the scan has not taken yet.
const std::string* freshID(const Json& object, std::string_view key,
                           const std::unordered_set<std::string>& taken) {
    const std::string* id = rollout::textMember(object, key);
    // The length is counted in graphemes, not bytes, so an id with non-ASCII characters may take
    // more than 256 bytes.
    if (!id || id->empty() || text::graphemeCount(*id) > maximumIDLength || taken.contains(*id))
        return nullptr;
    return id;
}

// Consumes one or more ASCII digits from the front of `text`.
bool skipDigits(std::string_view& text) {
    // The cast matters because std::isdigit has undefined behaviour for a negative char, which a
    // byte of non-ASCII text can be.
    const auto digits = std::find_if_not(text.begin(), text.end(),
                                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    const auto count = static_cast<std::size_t>(digits - text.begin());
    text.remove_prefix(count);
    return count > 0;
}

// Whether the whole text is "Script completed\nWall time <digits>[.<digits>] seconds\nOutput:\n".
bool isScriptReport(std::string_view text) {
    constexpr std::string_view head = "Script completed\nWall time ";
    constexpr std::string_view tail = " seconds\nOutput:\n";
    if (!text.starts_with(head))
        return false;
    text.remove_prefix(head.size());
    if (!skipDigits(text))
        return false;
    // The fraction is optional, but a point must be followed by digits: "12 seconds" and "12.5
    // seconds" pass, "12. seconds" does not.
    if (text.starts_with('.')) {
        text.remove_prefix(1);
        if (!skipDigits(text))
            return false;
    }
    // Equality instead of a prefix test, so that anything printed after "Output:\n" makes the
    // report fail.
    return text == tail;
}

// Whether the text is a JSON object without members.
bool isEmptyJSONObject(const std::string& text) {
    try {
        const Json value = json::parse(text);
        return value.is_object() && value.empty();
    } catch (const json::DecodingError&) {
        return false;
    }
}

// Whether an output entry is an object of type "input_text" whose "text" is text; that text.
const std::string* inputText(const Json& entry) {
    if (!entry.is_object() || !rollout::textMemberIs(entry, "type", "input_text"))
        return nullptr;
    return rollout::textMember(entry, "text");
}

} // namespace

bool CodexPatchLifecycle::declareTools(const Json& payload) {
    const Json* tools = rollout::member(payload, "tools");
    // The list is checked as a whole first, since execTools() answers a malformed namespace with
    // an empty list and cannot report a fault.
    if (!tools || !tools->is_array() ||
        !std::ranges::all_of(*tools, [](const Json& tool) { return tool.is_object(); }))
        return false;
    // The entries point into `payload`, so they are used only within this call.
    std::vector<ExecTool> exec;
    for (const Json& declared : *tools) {
        for (ExecTool& tool : execTools(declared))
            exec.push_back(std::move(tool));
    }
    // A declaration without exec is accepted before the role is looked at; the developer role is
    // demanded only of one that brings exec.
    if (exec.empty())
        return true;
    // Two exec entries in one payload are refused just like a second declaration later on, because
    // execDeclared_ is never cleared.
    if (exec.size() > 1 || execDeclared_)
        return false;
    const Json* format = rollout::objectMember(*exec.front().tool, "format");
    // A namespace without a text name holds an empty optional here, which compares unequal to
    // "functions" and is therefore refused.
    if (!rollout::textMemberIs(payload, "role", "developer") || exec.front().namespaceName != "functions" ||
        !rollout::textMemberIs(*exec.front().tool, "type", "custom") || !format ||
        !rollout::textMemberIs(*format, "type", "grammar")) {
        return false;
    }
    execDeclared_ = true;
    return true;
}

std::optional<bool> CodexPatchLifecycle::observe(std::string_view type, const Json& payload,
                                                 std::string_view conversation,
                                                 const std::optional<std::string>& turn,
                                                 const WorkspaceFolder& workspace) {
    const std::string* kind = payload.is_object() ? rollout::textMember(payload, "type") : nullptr;
    // Without a text "type" the record cannot be matched to a step, so it counts as unrelated, not
    // as a break of the trail.
    if (!kind)
        return std::nullopt;
    if (type == "response_item" && *kind == "custom_tool_call")
        return openCall(payload, turn);
    if (type == "response_item" && *kind == "custom_tool_call_output")
        return closeCall(payload, turn);
    if (type == "event_msg" && *kind == "item_completed") {
        const Json* item = rollout::objectMember(payload, "item");
        // Other kinds of completed items are passed over; only a FileChange item has to fit the
        // open call.
        if (!item || !rollout::textMemberIs(*item, "type", "FileChange"))
            return std::nullopt;
        return reportChanges(payload, conversation, turn, workspace);
    }
    return std::nullopt;
}

bool CodexPatchLifecycle::openCall(const Json& payload, const std::optional<std::string>& turn) {
    // Calls cannot nest or overlap: a second one is refused until closeCall() has cleared the
    // first, and one outside a turn is refused too.
    if (!turn || !execDeclared_ || pending_)
        return false;
    if (!rollout::textMemberIs(payload, "name", "exec") ||
        !rollout::textMemberIs(payload, "status", "completed"))
        return false;
    const std::string* call = freshID(payload, "call_id", calls_);
    const std::string* input = rollout::textMember(payload, "input");
    if (!call || !input || !isPatchInput(*input))
        return false;
    // From here on nothing can be refused, so the id is taken and the call opened together. The
    // turn is kept because the report and the output must come in the same one.
    calls_.insert(*call);
    pending_ = Pending{.call = *call, .turn = *turn, .changed = false};
    return true;
}

bool CodexPatchLifecycle::reportChanges(const Json& payload, std::string_view conversation,
                                        const std::optional<std::string>& turn,
                                        const WorkspaceFolder& workspace) {
    // `changed` admits a single report per call; a second FileChange item before the output breaks
    // the trail.
    if (!pending_ || pending_->changed || !turn || pending_->turn != *turn)
        return false;
    const std::string* thread = rollout::textMember(payload, "thread_id");
    // Both ids are lowered, so a difference in case alone does not matter; the turn id below must
    // match exactly.
    if (!thread || text::lowercased(*thread) != text::lowercased(conversation) ||
        !rollout::textMemberIs(payload, "turn_id", *turn)) {
        return false;
    }
    // The dereference relies on observe(), which calls this only after finding "item" to be an
    // object.
    const Json& item = *rollout::objectMember(payload, "item");
    if (!rollout::textMemberIs(item, "status", "completed"))
        return false;
    const std::string* id = freshID(item, "id", items_);
    const Json* changes = rollout::objectMember(item, "changes");
    if (!id || !changes || changes->empty() || changes->size() > maximumChanges)
        return false;
    // The keys of "changes" are the file paths. One unacceptable entry refuses the whole item,
    // before its id is taken.
    for (const auto& [path, change] : changes->items()) {
        if (!isWorkspaceChange(path, change, workspace))
            return false;
    }
    items_.insert(*id);
    pending_->changed = true;
    return true;
}

bool CodexPatchLifecycle::closeCall(const Json& payload, const std::optional<std::string>& turn) {
    // An output that arrives before the file changes were reported is refused, even if its call id
    // matches.
    if (!pending_ || !pending_->changed || !turn)
        return false;
    if (pending_->turn != *turn || !rollout::textMemberIs(payload, "call_id", pending_->call))
        return false;
    const Json* output = rollout::member(payload, "output");
    // Exactly two entries are expected: the script report first, then the script's result, which
    // must be an empty JSON object.
    if (!output || !output->is_array() || output->size() != 2)
        return false;
    const std::string* report = inputText((*output)[0]);
    const std::string* result = inputText((*output)[1]);
    if (!report || !result || !isScriptReport(*report) || !isEmptyJSONObject(*result))
        return false;
    // Only the open call is cleared. Its id stays in calls_, so a later call under the same id is
    // still refused by freshID().
    pending_.reset();
    return true;
}

std::vector<CodexPatchLifecycle::ExecTool> CodexPatchLifecycle::execTools(const Json& declaredNamespace) {
    std::vector<ExecTool> exec;
    if (!declaredNamespace.is_object())
        return exec;
    const Json* tools = rollout::member(declaredNamespace, "tools");
    if (!tools || !tools->is_array() ||
        !std::ranges::all_of(*tools, [](const Json& tool) { return tool.is_object(); }))
        return exec;
    const std::string* name = rollout::textMember(declaredNamespace, "name");
    for (const Json& tool : *tools) {
        // `tool` points into the caller's JSON, so the result must not outlive
        // `declaredNamespace`. A missing name is kept as an empty optional for declareTools() to
        // judge.
        if (rollout::textMemberIs(tool, "name", "exec"))
            exec.push_back(ExecTool{.namespaceName = name ? std::optional<std::string>(*name) : std::nullopt,
                                    .tool = &tool});
    }
    return exec;
}

bool CodexPatchLifecycle::isWorkspaceChange(std::string_view path, const Json& change,
                                            const WorkspaceFolder& workspace) {
    // The shape first, so that a malformed change costs no file-system lookups.
    if (!change.is_object())
        return false;
    const std::string* type = rollout::textMember(change, "type");
    if (!type || std::ranges::find(changeTypes, *type) == changeTypes.end() ||
        !rollout::textMember(change, "unified_diff")) {
        return false;
    }
    const Json* moved = rollout::member(change, "move_path");
    if (moved && !moved->is_null() && !moved->is_string())
        return false;
    // A move touches two places, so the destination must lie in the workspace as well as the
    // source; a null "move_path" means there is none.
    return workspace.contains(path) &&
           (!moved || moved->is_null() || workspace.contains(moved->get_ref<const std::string&>()));
}

bool CodexPatchLifecycle::isPatchInput(std::string_view input) {
    // The limit applies to the raw input, surrounding white space included, and is tested first so
    // that oversized input is neither copied nor parsed.
    if (input.size() > maximumInputBytes)
        return false;
    const std::string trimmed = text::trimmed(input);
    // Head and tail take 29 and 3 bytes. Demanding at least 32 keeps the subtraction below from
    // wrapping round.
    if (trimmed.size() < patchHead.size() + patchTail.size() || !trimmed.starts_with(patchHead) ||
        !trimmed.ends_with(patchTail)) {
        return false;
    }
    // For text(await tools.apply_patch("x")); the trimmed input has 35 bytes, so 35 - 29 - 3
    // leaves the 3 bytes "x", quotes included.
    const std::string_view literal = std::string_view(trimmed).substr(
        patchHead.size(), trimmed.size() - patchHead.size() - patchTail.size());
    try {
        // Parsing as JSON admits only a plain literal; a variable name or an expression in its
        // place fails to parse, and a number or an object is no string.
        return json::parse(literal).is_string();
    } catch (const json::DecodingError&) {
        return false;
    }
}

} // namespace corvane
