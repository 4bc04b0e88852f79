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
    if (!error) {
        failedWrite_ = nullptr;
        failure_.set(std::nullopt);
        return true;
    }
    std::string description = describe(error);
    logger_->error("Save failed: " + description);
    failedWrite_ = std::move(write);
    failure_.set(Failure{std::move(description), now_()});
    return false;
}

bool SaveFailureTracker::retry() {
    if (!failedWrite_)
        return !failure_.get().has_value();
    // attempt() replaces the kept write, so it runs a copy.
    Write write = failedWrite_;
    return attempt(std::move(write));
}

} // namespace corvane
