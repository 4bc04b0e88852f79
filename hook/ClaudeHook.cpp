#include "hook/ClaudeHook.hpp"

#include "domain/approval/Agent.hpp"
#include "domain/core/Error.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookPayload.hpp"
#include "domain/hook/HookRequest.hpp"
#include "domain/json/Codec.hpp"
#include "hook/HookInput.hpp"
#include "hook/HookProcess.hpp"
#include "platform/RandomIdSource.hpp"

#include <optional>
#include <string_view>
#include <utility>

namespace corvane::hook {
namespace {

constexpr std::string_view permissionRequestEvent = "PermissionRequest";

// The permission request the document holds; nothing for another event, or JSON that is no hook
// event.
std::optional<HookPayload> permissionRequest(const json::Json& document) {
    try {
        HookPayload payload = json::decode<HookPayload>(document);
        if (payload.hookEventName != permissionRequestEvent)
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
    const unsigned runLimit = static_cast<unsigned>(*deadline) + 1;
    const RunTime time(*deadline, runLimit);
    endRunSilentlyAfter(runLimit);
    const HookInput input = readHookInput(time.inputUntil());
    std::optional<HookPayload> payload;
    if (input.document) {
        payload = permissionRequest(*input.document);
        if (!payload)
            return;
    } else if (input.eventName) {
        // Another event is left alone as it would be whole.
        if (*input.eventName != permissionRequestEvent)
            return;
        payload.emplace().hookEventName = *input.eventName;
    }
    // Input that was not read whole is sent only to be recorded, with why; when nothing of it
    // could be read it names no event: nothing of it can be decided on.
    const HookRequest request =
        input.forSending(HookRequest(platform::randomUuid(), Agent::claudeCode,
                                     std::move(payload).value_or(HookPayload{}), processContext(), *deadline),
                         time);
    const auto decision = askCorvane(request, corvane);
    // Claude Code asks the user about a request that was only recorded.
    if (!request.decidable())
        return;
    if (const auto answer = decision ? output(*decision) : std::nullopt)
        writeLine(*answer);
}

} // namespace corvane::hook
