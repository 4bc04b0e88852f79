#pragma once

#include <memory>
#include <string_view>

namespace corvane::platform {

// Keeps the machine from going to sleep on its own while the user is away. The display may
// still sleep.
class PowerAssertion {
public:
    // Lets the machine sleep again when destroyed.
    class Activity {
    public:
        virtual ~Activity() = default;
        // Whether the power manager granted the activity; one that was refused holds nothing.
        virtual bool granted() const { return true; }
    };

    virtual ~PowerAssertion() = default;
    // `reason` tells the user why the machine stays awake.
    [[nodiscard]] virtual std::unique_ptr<Activity> preventIdleSleep(std::string_view reason) = 0;
};

// The assertion of a machine whose power manager cannot be asked: it holds nothing.
class UnmanagedPowerAssertion final : public PowerAssertion {
public:
    std::unique_ptr<Activity> preventIdleSleep(std::string_view reason) override;
};

// This machine's power assertion.
std::unique_ptr<PowerAssertion> makePowerAssertion();

} // namespace corvane::platform
