#pragma once

#include <filesystem>

namespace corvane {

// Whether the Codex desktop app's own pending-message queue, the database "queue_1.sqlite" in a
// Codex home, holds any message. The database is only read: it is opened read-only, and a
// database in write-ahead-log mode is read through its log without changing the main file.
//
// A value made per call; nothing is opened until isEmpty() runs, and every call opens and closes
// its own connection. Safe to call from any thread.
class CodexNativeQueue {
public:
    explicit CodexNativeQueue(std::filesystem::path home);

    const std::filesystem::path& home() const { return home_; }

    // True when the queue holds no item, false when it holds one or more. A file that cannot be
    // verified (missing, a symbolic link or reached through one, not a regular file, or of another
    // user) throws Refusal::unavailable; a database that cannot be opened, lacks the
    // table, stays locked for more than 100 ms or gives anything but one non-negative count
    // throws DataFault(invalid). Callers treat every failure as "not verified empty".
    bool isEmpty() const;

private:
    std::filesystem::path home_;
};

} // namespace corvane
