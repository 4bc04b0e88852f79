#include "hook/ClaudeHook.hpp"

#include "domain/core/Error.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookRequest.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/JsonError.hpp"
#include "hook/HookProcess.hpp"
#include "networking/hook/HookClient.hpp"
#include "platform/RandomIdSource.hpp"

namespace corvane::hook {
namespace {

// What the hook made of its input: a permission request, input it could not read (and why), or
// neither: another event, or JSON that is no hook event.
struct Reading {
    std::optional<HookPayload> payload;
    std::optional<std::string> unreadable;
};

Reading permissionRequest(const std::string& input) {
    json::Json document;
    try {
        document = HookPayload::document(input);
    } catch (const json::NestedTooDeeply&) {
        return {.payload = std::nullopt, .unreadable = "nested too deeply"};
    } catch (const json::DecodingError&) {
        return {.payload = std::nullopt, .unreadable = "not JSON"};
    }
    try {
        HookPayload payload = json::decode<HookPayload>(document);
        if (payload.hookEventName != "PermissionRequest")
            return {};
        return {.payload = std::move(payload), .unreadable = std::nullopt};
    } catch (const Error&) {
        return {};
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
    Reading reading = permissionRequest(input->bytes);
    if (!reading.payload && !reading.unreadable)
        return;
    // Input that cannot be read is sent only to be recorded, with why, and with no event's name:
    // nothing of it can be decided on.
    HookRequest request(platform::randomUuid(), Agent::claudeCode,
                        std::move(reading.payload).value_or(HookPayload{}), processContext(), *deadline);
    request.unreadable = std::move(reading.unreadable);
    if (input->wholeBytes)
        request.inputBytes = static_cast<std::int64_t>(*input->wholeBytes);
    // A prompt sent while Corvane starts waits for its socket rather than going unseen.
    const auto decision = HookClient::request(request, corvane.hookSocket, acknowledgementTimeout,
                                              [&corvane] { return corvaneStarting(corvane.instanceLock); });
    // A request over the input limit, or of input that could not be read, is sent only to be
    // recorded: Claude Code asks the user.
    if (input->wholeBytes || request.unreadable)
        return;
    if (const auto answer = decision ? output(*decision) : std::nullopt)
        writeLine(*answer);
}

} // namespace corvane::hook
