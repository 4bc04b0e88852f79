#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane::testing {

// How one run of a program ended.
struct ProgramRun {
    pid_t pid = 0;
    int status = -1;       // the exit status; -1 when a signal ended the program
    int signal = 0;        // the signal that ended it, if one did
    bool timedOut = false; // the run outlived its time limit and was killed
    std::string standardOutput;
    std::string standardError;
    std::chrono::steady_clock::duration duration{};
};

struct ProgramOptions {
    std::vector<std::string> arguments;             // after the program's name
    std::map<std::string, std::string> environment; // the whole environment, nothing inherited
    // The bytes on standard input; nothing keeps standard input open and empty until the program
    // has ended, like an agent that never finishes writing.
    std::optional<std::string> standardInput = std::string();
    std::chrono::milliseconds timeLimit{20000};
    // The folder the program starts in; the test's own when absent.
    std::optional<std::filesystem::path> workingDirectory = std::nullopt;
    // The program leads a process group of its own, and the signals that end it end the whole
    // group: what it started and left running (a launcher script's native program) is killed once
    // the program has ended, and with it when it outlives its time limit.
    bool ownProcessGroup = false;
    // Standard input stays open after its bytes until the program has ended, like an agent that
    // never finishes writing; the bytes must fit a pipe's buffer (64 KiB).
    bool holdInputOpen = false;
};

// A program running in the background. Its standard streams go through files in the scratch
// folder, which must exist; two programs running at once need two scratch folders. A program
// still running when the object goes away is asked to end (its standard input closed, SIGTERM),
// killed when it has not ended after a few seconds, and reaped.
class StartedProgram {
public:
    StartedProgram(const std::filesystem::path& program, const ProgramOptions& options,
                   const std::filesystem::path& scratch);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return running_; }
    void signal(int number) const;
    // Closes the standard input held open (holdInputOpen), as an agent that has finished writing
    // does: the program reads its end.
    void closeInput();
    // Waits for the program's end, killing it when it outlives `limit`, and reaps it.
    ProgramRun wait(std::chrono::milliseconds limit);

private:
    class Pipe;
    // Waits for the end, with SIGKILL once `limit` has passed (then `killed` is set), reaps the
    // program and returns its wait status.
    int awaitEnd(std::chrono::milliseconds limit, bool& killed);
    // Sends the signal to the program, or to its whole process group when it leads one.
    void signalAll(int number) const;

    std::unique_ptr<Pipe> heldInput_;
    std::filesystem::path output_;
    std::filesystem::path error_;
    pid_t pid_ = 0;
    bool ownGroup_ = false;
    bool running_ = false;
    std::chrono::steady_clock::time_point start_;
};

// A program this build made, in the folder ctest names in CORVANE_BIN_DIR; throws when the tests
// run without it.
std::filesystem::path builtProgram(const std::string& name);

// Runs the program to its end and reaps it. Its standard streams go through files in the scratch
// folder, which must exist.
ProgramRun runProgram(const std::filesystem::path& program, const ProgramOptions& options,
                      const std::filesystem::path& scratch);

} // namespace corvane::testing
