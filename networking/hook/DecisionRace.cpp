/*
 * Settles the race under one mutex: whichever of answer and withdraw first finds winner_ at none
 * sets it, and it does not change afterwards.
 */
#include "networking/hook/DecisionRace.hpp"

namespace corvane {

void DecisionRace::answer(HookDecision decision) {
    {
        const std::lock_guard guard(mutex_);
        if (winner_ != Winner::none)
            return;
        winner_ = Winner::decider;
        decision_ = decision;
    }
    answered_.notify_all();
}

bool DecisionRace::answeredWithin(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // Only answer notifies; after a withdrawal this waits out its time and returns false.
    return answered_.wait_for(lock, wait, [this] { return winner_ == Winner::decider; });
}

bool DecisionRace::withdraw() {
    const std::lock_guard guard(mutex_);
    // Withdrawing again after a successful withdrawal also returns true.
    if (winner_ != Winner::none)
        return winner_ == Winner::watcher;
    winner_ = Winner::watcher;
    return true;
}

std::optional<HookDecision> DecisionRace::decision() const {
    const std::lock_guard guard(mutex_);
    if (winner_ != Winner::decider)
        return std::nullopt;
    return decision_;
}

} // namespace corvane
