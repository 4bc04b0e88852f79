#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/EnumText.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// The work view of one conversation: the observed state, the folder the work runs in, a typed
// phase and the final response. `CodexWorkState{.thread = t, .workspace = w}` derives nothing
// from the thread; `observed` does.
struct CodexWorkState {
    enum class Phase { idle, running, completed, failed, interrupted, unknown };
    BOOST_DESCRIBE_NESTED_ENUM(Phase, idle, running, completed, failed, interrupted, unknown)

    CodexThreadState thread;
    std::optional<std::string> workspace;
    Phase phase = Phase::unknown;
    std::optional<std::string> finalResponse{};

    // The work state of an observed conversation: its workspace and final response copied, and
    // the phase whose raw text its phase text equals exactly (unknown when none does).
    static CodexWorkState observed(const CodexThreadState& thread);

    friend bool operator==(const CodexWorkState&, const CodexWorkState&) = default;
};
BOOST_DESCRIBE_STRUCT(CodexWorkState, (), (thread, workspace, phase, finalResponse))

} // namespace corvane
