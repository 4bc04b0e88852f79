#pragma once

#include "domain/hook/HookDecision.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace corvane {

// The race of one hook request between its decider, which brings the owner's decision, and its
// watcher, which withdraws the request when the client goes, the deadline passes or the server
// stops. The first to finish wins and the other's result no longer counts, so a request is
// either answered or withdrawn, never both.
class DecisionRace {
public:
    // The decider's answer; ignored when the request was withdrawn first.
    void answer(HookDecision decision);

    // Waits at most `wait` for the decider's answer; true when the decider has won.
    bool answeredWithin(std::chrono::milliseconds wait);

    // Claims the request for the watcher; false when the decider answered first.
    bool withdraw();

    // The winning decider's answer; nothing when the request was withdrawn or is still open.
    std::optional<HookDecision> decision() const;

private:
    enum class Winner { none, decider, watcher };

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    Winner winner_ = Winner::none;
    HookDecision decision_ = HookDecision::noDecision;
};

} // namespace corvane
