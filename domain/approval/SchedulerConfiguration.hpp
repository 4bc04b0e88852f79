#pragma once

namespace corvane {

// The approval scheduler's timing, derived from the user's settings.
struct SchedulerConfiguration {
    double countdown = 0;     // seconds between a prompt's arrival (or release from a hold) and its approval
    double confirmWindow = 0; // seconds a screen prompt may keep showing after its answer went out
    int maxAttempts = 0;   // approval attempts a screen or desktop prompt gets before it is left to the user
    double leaseGrace = 0; // seconds a surface stays reserved after the hook prompt that reserved it ended

    friend bool operator==(const SchedulerConfiguration&, const SchedulerConfiguration&) = default;
};

} // namespace corvane
