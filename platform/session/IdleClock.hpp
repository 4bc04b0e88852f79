#pragma once

#include <memory>
#include <optional>

namespace corvane::platform {

// How long the user has left the machine alone.
class IdleClock {
public:
    virtual ~IdleClock() = default;
    // Seconds since the user's last input; nothing when it cannot be read.
    virtual std::optional<double> idleSeconds() const = 0;
};

// The clock of a machine whose session manager cannot be asked: the user counts as present.
class UnmanagedIdleClock final : public IdleClock {
public:
    std::optional<double> idleSeconds() const override { return 0.0; }
};

// This machine's idle clock.
std::unique_ptr<IdleClock> makeIdleClock();

} // namespace corvane::platform
