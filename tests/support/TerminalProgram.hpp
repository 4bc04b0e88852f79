#pragma once

#include "tests/support/ChildProgram.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace corvane::testing {

// An interactive program run on a pseudo-terminal of its own (80 columns by 50 lines), as a user
// runs it in a terminal window. What it writes is kept; the queries that full-screen programs
// make of their terminal as they start (the cursor position, the device attributes) are answered
// as a terminal answers them; keys are typed in. A program still running when the object goes is
// sent SIGTERM, killed when it has not ended after a few seconds, and reaped.
class TerminalProgram {
public:
    // Uses the options' arguments, environment and working folder; the terminal is its input.
    TerminalProgram(const std::filesystem::path& program, const ProgramOptions& options);
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Types the bytes as keys ("\x03" is control-C).
    void type(std::string_view keys) const;
    // Everything the program wrote so far, escape sequences included.
    std::string output() const;
    // Waits for the program's end, at most `limit`; its exit status, or -1 when it did not end or
    // a signal ended it. Reaps it.
    int wait(std::chrono::milliseconds limit);

private:
    // Reads the terminal until the program closes it, keeping the output and answering queries.
    void read();

    int terminal_ = -1;
    pid_t pid_ = 0;
    bool running_ = false;
    mutable std::mutex mutex_;
    std::string output_;
    std::atomic<bool> stopping_ = false;
    std::thread reader_;
};

} // namespace corvane::testing
