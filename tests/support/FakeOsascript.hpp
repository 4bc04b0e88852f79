#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane::testing {

// The fake "osascript" (tests/fakes/osascript) copied into a folder of the test, which the test
// puts on PATH, with what it recorded and the behaviour the test gives it.
class FakeOsascript {
public:
    explicit FakeOsascript(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return folder_; }

    // Its next runs print the output and exit 0.
    void answer(const std::string& output) const;
    // Its next runs print the error line on standard error and exit 1.
    void fail(const std::string& errorLine) const;
    // Its next runs ignore SIGTERM and never end on their own.
    void hang() const;

    // Every script it read, in order.
    std::vector<std::string> scripts() const;
    // The process id of every run, in order.
    std::vector<pid_t> pids() const;
    // The process id of the first run once it has started (waiting at most 5 s); 0 when none did.
    pid_t firstRun() const;
    // Whether the process has ended and its parent, this test, has reaped it (waiting at most 5 s).
    static bool reaped(pid_t pid);

private:
    std::filesystem::path folder_;
};

} // namespace corvane::testing
