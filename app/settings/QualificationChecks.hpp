#pragma once

#include "domain/agent/ChatDesignation.hpp"
#include "domain/agent/CodexThreadState.hpp"
#include "domain/routing/NativeQualificationHold.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What the group "Connection checks & guided setup" lists and says, derived from the worker
// snapshot and the coordinator's chats on every read. Pure functions.
struct QualificationChecks {
    static constexpr std::string_view note =
        "Enabling automation does not verify a connection. Use a bounded check before relying on "
        "automatic resuming.";
    static constexpr std::string_view checkNote =
        "One no-tools echo in an idle chat. Configure its account allowance first. Login and MFA stay "
        "manual.";
    static constexpr std::string_view boundedCheckTitle = "Send one bounded Codex echo?";
    static constexpr std::string_view stoppedCheckTitle = "Has this check and all its tools stopped?";
    static constexpr std::string_view stoppedCheckMessage =
        "This retains possible delivery in history. It does not qualify or replay the check.";
    static constexpr std::string_view stoppedTurnTitle = "Have the recorded turns and their tools stopped?";
    static constexpr std::string_view stoppedTurnMessage =
        "Check the assigned chat and every tool first. Queued and uncertain submissions require separate "
        "review. Nothing is resent.";
    static constexpr std::string_view released = "Reservation released; delivery history retained";

    // The chats offered for the bounded check, in the given order: a scoped Codex chat key always;
    // otherwise a chat whose id is a UUID, that has an account context and whose product is Codex
    // or not given.
    static std::vector<CodexThreadState> candidates(std::span<const CodexThreadState> chats);
    // The qualification checks that stopped and wait for the user, in the snapshot's order.
    static std::vector<NativeQualificationHold> stoppedChecks(const std::optional<WorkerSnapshot>& snapshot);
    // The continued turns whose run stopped while their reservation is kept: submitted, not
    // finished, and queued, resumed or uncertain; in the snapshot's order.
    static std::vector<ContinuationAction> stoppedTurns(const std::optional<WorkerSnapshot>& snapshot);
    // The row of a stopped turn: its name, or "Earlier turn", then " · reservation retained".
    static std::string stoppedTurnLabel(const ContinuationAction& action);
    // The bounded check's confirmation, naming the chat as the dashboard does.
    static std::string boundedCheckMessage(const ChatDesignation& thread,
                                           std::span<const CodexThreadState> chats);
    // Both registration paths are absolute.
    static bool registrationReady(std::string_view dataRoot, std::string_view executable);
};

} // namespace corvane
