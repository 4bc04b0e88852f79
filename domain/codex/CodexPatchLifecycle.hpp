#pragma once

#include "domain/core/WorkspaceFolder.hpp"
#include "domain/json/JsonFwd.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvane {

// The trail that a Codex desktop turn leaves in its rollout when it edits files, checked record
// by record: the developer declares one custom "exec" tool (in the "functions" namespace, with a
// grammar format), the agent calls it with an apply-patch script, Codex reports the file changes
// of that call (1 to 128, all inside the workspace), and the tool's output closes the call.
//
// A stop scan makes one empty lifecycle per conversation, offers it every record in file order,
// and gives up the log as stop evidence at the first false answer; a call still open (not
// `isIdle()`) at a turn's start or completion counts against the stop. A false answer leaves
// every field as it was, and an accepted call or item id stays taken for the whole scan, so a
// step cannot be replayed later in the log.
class CodexPatchLifecycle {
public:
    // One exec tool entry of a declared namespace, with the namespace's name when it is text.
    struct ExecTool {
        std::optional<std::string> namespaceName;
        const json::Json* tool; // the entry, inside the namespace object it was taken from
    };

    // Takes the payload of an "additional_tools" response item. True for a declaration without
    // an exec tool (nothing changes) and for the one well-formed exec declaration of the scan;
    // false for anything else, a second exec declaration included.
    bool declareTools(const json::Json& payload);

    // Offers one record: its "type", its payload object, the conversation id, the turn the scan
    // is in (nothing outside a turn) and the workspace folder. Nothing when the record plays no
    // part in the patch trail, true for an accepted step, false for a record that breaks it.
    std::optional<bool> observe(std::string_view type, const json::Json& payload,
                                std::string_view conversation, const std::optional<std::string>& turn,
                                const WorkspaceFolder& workspace);

    // Whether no exec call is open.
    bool isIdle() const { return !pending_; }

    // The exec tool entries of one declared namespace, in order; a namespace without a list of
    // tool objects has none.
    static std::vector<ExecTool> execTools(const json::Json& declaredNamespace);
    // Whether one entry of a file-change item (a path and its change object) stays inside the
    // workspace and has a known shape.
    static bool isWorkspaceChange(std::string_view path, const json::Json& change,
                                  const WorkspaceFolder& workspace);
    // Whether a tool call's input is an apply-patch script: at most 524,288 UTF-8 bytes, trimmed
    // it is "text(await tools.apply_patch(" + one JSON string literal + "));".
    static bool isPatchInput(std::string_view input);

    friend bool operator==(const CodexPatchLifecycle&, const CodexPatchLifecycle&) = default;

private:
    struct Pending {
        std::string call;
        std::string turn;
        bool changed = false;

        friend bool operator==(const Pending&, const Pending&) = default;
    };

    bool openCall(const json::Json& payload, const std::optional<std::string>& turn);
    bool reportChanges(const json::Json& payload, std::string_view conversation,
                       const std::optional<std::string>& turn, const WorkspaceFolder& workspace);
    bool closeCall(const json::Json& payload, const std::optional<std::string>& turn);

    std::optional<Pending> pending_;
    std::unordered_set<std::string> calls_;
    std::unordered_set<std::string> items_;
    bool execDeclared_ = false;
};

} // namespace corvane
