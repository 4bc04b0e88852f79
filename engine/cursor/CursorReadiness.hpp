#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorSessionObservation.hpp"
#include "engine/cursor/CursorBackendState.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The Cursor backend's target readiness and qualification leases: whether an exact Cursor chat can
// take work, its work state as the work queue should see it, whether it verifiably finished its
// turn, and the short leases that let one bounded test prompt reach a chat whose surface is not
// qualified yet.
class CursorReadiness {
public:
    explicit CursorReadiness(CursorBackendState& state);

    // The refusal of a lease for a chat that cannot take the prompt now.
    static constexpr std::string_view unusableChat = "Resume Corvane and select a verified local Cursor chat";

    // Whether the exact target can take work.
    AgentCapability readiness(const AgentTargetIdentity& target) const;
    // The same for one message: a bounded test prompt passes on its valid lease to a preflighted
    // desktop chat.
    AgentCapability readiness(const AgentTargetIdentity& target,
                              const std::optional<std::string>& sending) const;
    // Whether the chat holds a valid lease for exactly this message.
    bool hasValidQualification(const AgentTargetIdentity& target, const std::string& message) const;
    // The chat's work state of the last refresh, as running while an interactive terminal owns
    // it. Refusal (unavailable) when the snapshot has an issue or the chat is unverified.
    CodexWorkState observedState(const CursorTargetReference& chat) const;
    // Issues the chat's lease for one bounded test prompt; Refusal for another prompt, an
    // unusable chat or a replayed approval check.
    void issueQualification(const CursorTargetReference& chat, const std::string& message, bool permission,
                            const std::optional<Uuid>& approvalTest);
    // Whether the chat verifiably finished its turn (the expected one, when given): completed or
    // failed, seen by a stop hook of the installed Cursor at the account's current version, with
    // an account reading at most 60 s old. Every doubt gives false.
    bool isSourceStopped(const CursorTargetReference& chat,
                         const std::optional<std::string>& expectedTurn) const;

    // Whether the chat's interactive terminal may still take its text: no process was recorded, or
    // the recorded one still runs as the same process.
    static bool originalTerminalAvailable(const CursorSessionObservation& session);

private:
    CursorBackendState& state_;
};

} // namespace corvane
