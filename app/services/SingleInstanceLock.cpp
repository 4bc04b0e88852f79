/*
 * Takes a lock on a file and keeps it in an optional member, whose state alone tells whether this
 * object holds the lock.
 */
#include "app/services/SingleInstanceLock.hpp"

#include "platform/files/FileError.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "platform/log/Logger.hpp"

namespace corvane {

SingleInstanceLock::SingleInstanceLock(std::shared_ptr<platform::Logger> log)
    : log_(std::move(log)) {}

bool SingleInstanceLock::acquire(const std::filesystem::path& lockFile) {
    if (lock_)
        return true;
    const std::filesystem::path folder = lockFile.parent_path();
    try {
        // The folder comes first because the lock file is created inside it.
        platform::createMissingDirectories(folder);
    } catch (const std::exception& error) {
        log_->error("Cannot create " + folder.string() + ": " + error.what());
        return false;
    }
    try {
        lock_ = platform::FileLock::tryAcquire(lockFile);
    } catch (const platform::FileError& error) {
        // Not another copy: the lock file itself cannot be used.
        log_->error("Cannot lock " + lockFile.string() + ": " + error.what());
        return false;
    }
    // An empty result without an exception means the lock is held elsewhere, so nothing is logged.
    return lock_.has_value();
}

} // namespace corvane
