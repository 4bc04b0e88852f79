#include "hook/ClaudeHook.hpp"

#include "domain/core/Error.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookRequest.hpp"
#include "domain/json/Codec.hpp"
#include "hook/HookInput.hpp"
#include "hook/HookProcess.hpp"
#include "platform/RandomIdSource.hpp"

#include <optional>
#include <utility>

namespace corvane::hook {
namespace {

// The permission request the document holds; nothing for another event, or JSON that is no hook
// event.
std::optional<HookPayload> permissionRequest(const json::Json& document) {
    try {
        HookPayload payload = json::decode<HookPayload>(document);
        if (payload.hookEventName != "PermissionRequest")
            return std::nullopt;
        return payload;
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

void runClaudeHook(Arguments arguments, const CorvaneLocation& corvane) {
    if (optionValue("--agent", arguments) != "claude")
        return;
    const auto deadline = claudeDeadline(optionValue("--deadline", arguments));
    if (!deadline)
        return;
    // The whole run, reading included, ends a second after the decision's deadline at the latest.
    endRunSilentlyAfter(static_cast<unsigned>(*deadline) + 1);
    const HookInput input = readHookInput();
    std::optional<HookPayload> payload;
    if (input.document) {
        payload = permissionRequest(*input.document);
        if (!payload)
            return;
    }
    // Input that was not read whole is sent only to be recorded, with why; when nothing of it
    // could be read it names no event: nothing of it can be decided on.
    HookRequest request(platform::randomUuid(), Agent::claudeCode, std::move(payload).value_or(HookPayload{}),
                        processContext(), *deadline);
    input.markUnread(request);
    const auto decision = askCorvane(request, corvane);
    // Claude Code asks the user about a request that was only recorded.
    if (!input.whole())
        return;
    if (const auto answer = decision ? output(*decision) : std::nullopt)
        writeLine(*answer);
}

} // namespace corvane::hook
