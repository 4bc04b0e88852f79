#pragma once

#include "domain/core/Date.hpp"

#include <variant>

namespace corvane {

// Whether automation may approve.
namespace pauseState {

struct Running {
    friend bool operator==(const Running&, const Running&) = default;
};

// Paused until the instant; the first scheduler tick at or after it resumes automation.
struct Until {
    Date instant;
    friend bool operator==(const Until&, const Until&) = default;
};

// Paused until the user resumes.
struct Indefinitely {
    friend bool operator==(const Indefinitely&, const Indefinitely&) = default;
};

} // namespace pauseState

using PauseState = std::variant<pauseState::Running, pauseState::Until, pauseState::Indefinitely>;

// Every state but running counts as paused, a pause whose instant has passed included, until the
// scheduler's next tick ends it.
inline bool isPaused(const PauseState& state) {
    return !std::holds_alternative<pauseState::Running>(state);
}

} // namespace corvane
