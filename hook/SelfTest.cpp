/*
 * Sends one fixed hook request through HookClient directly, not through askCorvane(), then derives
 * both the printed line and the returned flag from the same reply.
 */
#include "hook/SelfTest.hpp"

#include "domain/core/Uuid.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookRequest.hpp"
#include "hook/HookProcess.hpp"
#include "networking/hook/HookClient.hpp"
#include "platform/RandomIdSource.hpp"

namespace corvane::hook {

bool runSelfTest(const std::filesystem::path& socket) {
    constexpr double deadline = 3;
    HookPayload payload;
    payload.hookEventName = "CorvaneSelfTest";
    payload.sessionID = "self-test";
    const HookRequest request(platform::randomUuid(), Agent::claudeCode, std::move(payload), HookContext(),
                              deadline);
    // Only allow counts as an answer; any other result prints the failure line and returns false.
    const bool answered = HookClient::request(request, socket, acknowledgementTimeout) == HookDecision::allow;
    writeLine(answered ? "Corvane is answering hooks." : "Corvane did not answer.");
    return answered;
}

} // namespace corvane::hook
