#pragma once

#include "platform/files/FileLock.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace corvane {

namespace platform {
class Logger;
}

// One application per user: an exclusive lock on a lock file, taken once and held until the
// process ends (the system drops it then, however the process ends, so a crashed copy leaves
// nothing that blocks). The lock file itself is never removed.
class SingleInstanceLock {
public:
    // `log` is the application's "app" logger.
    explicit SingleInstanceLock(std::shared_ptr<platform::Logger> log);

    // True when this object holds the lock, at once when it already did. Creates the lock file's
    // folder (0700, with any missing parents; an existing folder is left as it is) and the file
    // (0600). False when another process holds the lock or the file cannot be had.
    bool acquire(const std::filesystem::path& lockFile);
    bool held() const { return lock_.has_value(); }

private:
    std::shared_ptr<platform::Logger> log_;
    std::optional<platform::FileLock> lock_;
};

} // namespace corvane
