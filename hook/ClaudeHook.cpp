#include "hook/ClaudeHook.hpp"

#include "domain/core/Error.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookRequest.hpp"
#include "hook/HookProcess.hpp"
#include "networking/hook/HookClient.hpp"
#include "platform/RandomIdSource.hpp"

namespace corvane::hook {
namespace {

std::optional<HookPayload> permissionRequest(const std::string& input) {
    try {
        HookPayload payload = HookPayload::parse(input);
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
    const auto input = readStandardInputCuttingTexts();
    if (!input)
        return;
    auto payload = permissionRequest(input->bytes);
    if (!payload)
        return;
    HookRequest request(platform::randomUuid(), Agent::claudeCode, std::move(*payload), processContext(),
                        *deadline);
    if (input->wholeBytes)
        request.inputBytes = static_cast<std::int64_t>(*input->wholeBytes);
    // A prompt sent while Corvane starts waits for its socket rather than going unseen.
    const auto decision = HookClient::request(request, corvane.hookSocket, acknowledgementTimeout,
                                              [&corvane] { return corvaneStarting(corvane.instanceLock); });
    // A request over the input limit is sent only to be recorded: Claude Code asks the user.
    if (input->wholeBytes)
        return;
    if (const auto answer = decision ? output(*decision) : std::nullopt)
        writeLine(*answer);
}

} // namespace corvane::hook
