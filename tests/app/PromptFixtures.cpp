/*
 * Makes a Bash prompt by passing the command through HookRequestSummary and giving hookPrompt the
 * resulting text, so tests see the domain's own summary, not a handwritten one.
 */
#include "tests/app/PromptFixtures.hpp"

#include "domain/approval/HookRequestSummary.hpp"
#include "domain/json/JSONValue.hpp"
#include "domain/json/Json.hpp"

#include <map>
#include <utility>

namespace corvane::testing {

AgentPrompt bashPrompt(const std::string& id, const std::string& command, std::string label) {
    const std::map<std::string, JSONValue> input{{"command", JSONValue(json::Json(command))}};
    HookRequestSummary::Summary summary = HookRequestSummary::summaryWithRest("Bash", input);
    AgentPrompt prompt = hookPrompt(id, PromptFamily::command, std::move(summary.text), std::move(label));
    // Set afterwards because hookPrompt takes no whole command; moving summary.text above left
    // this member intact.
    prompt.wholeCommand = std::move(summary.wholeCommand);
    return prompt;
}

} // namespace corvane::testing
