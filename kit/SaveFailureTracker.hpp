#pragma once

#include "kit/ChangeSignal.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

namespace platform {
class Logger;
}

// Remembers the most recent write of persistent state that failed, so that a window can tell
// the user that a change was not saved and offer to try it again. One tracker serves every
// write of the process: any later successful write clears the pending failure.
//
// Main thread only. The tracker never throws on behalf of a write: an error becomes a log line
// and the pending failure, and the caller learns of it only from the returned flag. A write may
// run here (attempt) or elsewhere, off the main thread, with its outcome brought back (record).
class SaveFailureTracker {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Now = std::function<TimePoint()>;
    // A write that may throw; it is kept for retry() when it fails.
    using Write = std::function<void()>;
    // Repeats a failed write the way it ran first; its outcome is recorded again.
    using Retry = std::function<void()>;

    struct Failure {
        std::string underlyingDescription; // the error's sentence
        TimePoint occurredAt;
        std::string subject{}; // what was not saved ("the activity log"); empty when unnamed
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    // `logger` gets one error line per failed write ("Save failed: " and the description).
    SaveFailureTracker(Now now, std::shared_ptr<platform::Logger> logger);

    const std::optional<Failure>& failure() const { return failure_.get(); }
    // Told when failure() changes: each failure (which carries a new time) and its clearing.
    ChangeSignal& failureChanged() { return failure_.changed(); }

    // Runs the write now. True when it succeeded, which clears any pending failure and forgets
    // the failed write; false when it threw, which records the failure and keeps this write.
    bool attempt(Write write);
    // The outcome of a write that ran elsewhere, as attempt() records its own: no error clears
    // any pending failure, an error becomes the pending failure, kept with `again` and naming
    // `subject`.
    void record(const std::exception_ptr& error, Retry again, std::string subject = {});
    // Repeats the kept failed write; with none kept, repeats nothing. Answers whether no failure
    // is pending afterwards: for a write that runs elsewhere that is known only once its outcome
    // has been recorded.
    bool retry();

private:
    Now now_;
    std::shared_ptr<platform::Logger> logger_;
    Published<std::optional<Failure>> failure_;
    Retry failedWrite_;
};

} // namespace corvane
