/*
 * Gives a chat's phase text a type: "idle" becomes Phase::idle, while absent or unmatched text
 * becomes Phase::unknown.
 */
#include "domain/agent/CodexWorkState.hpp"

namespace corvane {

CodexWorkState CodexWorkState::observed(const CodexThreadState& thread) {
    const auto phase = thread.phase ? enumFromText<Phase>(*thread.phase) : std::nullopt;
    return CodexWorkState{thread, thread.workspace, phase.value_or(Phase::unknown), thread.finalResponse};
}

} // namespace corvane
