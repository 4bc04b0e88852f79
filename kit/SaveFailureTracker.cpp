/*
 * Turns the outcome of each write into one pending failure plus a callable that repeats it.
 * attempt() and retry() both lead back to record(), which replaces the two together, so the latest
 * outcome wins.
 */
#include "kit/SaveFailureTracker.hpp"

#include "platform/log/Logger.hpp"

#include <exception>

namespace corvane {
namespace {

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

SaveFailureTracker::SaveFailureTracker(Now now, std::shared_ptr<platform::Logger> logger)
    : now_(std::move(now))
    , logger_(std::move(logger)) {}

bool SaveFailureTracker::attempt(Write write) {
    std::exception_ptr error;
    try {
        write();
    } catch (...) {
        error = std::current_exception();
    }
    // The kept retry goes through attempt() again, so a repeated failure is recorded with a new
    // retry. It captures this, so it must not run after the tracker is destroyed.
    record(error, [this, write] { attempt(write); });
    return !error;
}

void SaveFailureTracker::record(const std::exception_ptr& error, Retry again, std::string subject) {
    if (!error) {
        failedWrite_ = nullptr;
        failure_.set(std::nullopt);
        return;
    }
    std::string description = describe(error);
    logger_->error("Save failed: " + description);
    // Stored before failure_.set(), which notifies at once: an observer that calls retry() from
    // there finds this write.
    failedWrite_ = std::move(again);
    failure_.set(Failure{std::move(description), now_(), std::move(subject)});
}

bool SaveFailureTracker::retry() {
    if (failedWrite_) {
        // Recording the outcome replaces the kept write, so a copy runs.
        Retry again = failedWrite_;
        again();
    }
    return !failure_.get().has_value();
}

} // namespace corvane
