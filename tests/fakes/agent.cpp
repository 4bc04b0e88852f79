// A stand-in for Cursor's agent command-line tool, for tests of the code that runs it. Tests copy
// it into a home folder as ".local/bin/agent". Each start appends one JSON line to the log file
// ($FAKE_AGENT_LOG, else "agent-log.jsonl" beside the path it was started as):
//   {"pid", "argv" (after the program name), "environment" (object), "workingDirectory",
//    "stdinEmpty" (whether standard input held nothing)}
// Started with "--print" (a managed run), it writes the lines of the file $FAKE_AGENT_STREAM to
// standard output, each followed by a line feed, pausing $FAKE_AGENT_LINE_DELAY seconds after
// each, then sleeps $FAKE_AGENT_SLEEP seconds and exits with $FAKE_AGENT_EXIT. Otherwise ("about")
// it behaves as these environment variables say (each optional):
//   FAKE_AGENT_IGNORE_TERM=1   ignore SIGTERM from the start
//   FAKE_AGENT_SLEEP=<seconds> sleep this long before printing
//   FAKE_AGENT_ABOUT=<text>    print this instead of the canned "about" JSON
//   FAKE_AGENT_OUTPUT_SIZE=<n> print exactly n bytes ("x" repeated) instead
//   FAKE_AGENT_EXIT=<status>   exit with this status (default 0)
// Started with "--run-hooks", it plays Cursor running its hooks: for each line of the file
// $FAKE_AGENT_HOOK_EVENTS it starts the program $FAKE_AGENT_HOOK with "--cursor-hook-v1", gives it
// the line on standard input and waits for it, one hook after the other; the hooks' answers go to
// its own standard output. It exits with 1 when a hook could not run or failed.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using nlohmann::json;

constexpr const char* cannedAbout =
    R"({"cliVersion":"2026.01.09-fake","subscriptionTier":"pro","userEmail":"alice@example.com","model":"auto"})";

const char* variable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool standardInputEmpty() {
    char byte = 0;
    return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

void logStart(const std::filesystem::path& program, int argc, char** argv) {
    json arguments = json::array();
    for (int index = 1; index < argc; ++index)
        arguments.push_back(argv[index]);
    json environment = json::object();
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    std::error_code error;
    const json record = {{"pid", ::getpid()},
                         {"argv", arguments},
                         {"environment", environment},
                         {"workingDirectory", std::filesystem::current_path(error).string()},
                         {"stdinEmpty", standardInputEmpty()}};
    // One write of the whole line, so that a reader never sees part of it.
    const char* log = variable("FAKE_AGENT_LOG");
    const std::filesystem::path path =
        log ? std::filesystem::path(log) : program.parent_path() / "agent-log.jsonl";
    const std::string line = record.dump() + "\n";
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file >= 0) {
        (void)!::write(file, line.data(), line.size());
        ::close(file);
    }
}

void sleepFor(const char* name) {
    if (const char* seconds = variable(name))
        std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(seconds)));
}

int exitStatus() {
    const char* status = variable("FAKE_AGENT_EXIT");
    return status ? std::atoi(status) : 0;
}

// A managed run: the scripted stream, then the exit.
int run() {
    if (const char* stream = variable("FAKE_AGENT_STREAM")) {
        std::ifstream lines(stream);
        for (std::string line; std::getline(lines, line);) {
            std::cout << line << '\n';
            std::cout.flush();
            sleepFor("FAKE_AGENT_LINE_DELAY");
        }
    }
    sleepFor("FAKE_AGENT_SLEEP");
    return exitStatus();
}

// Runs one hook program with the event on its standard input, as Cursor does.
bool runHook(const char* hook, const std::string& event) {
    int input[2];
    if (::pipe(input) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::close(input[0]);
        ::close(input[1]);
        char* const arguments[] = {const_cast<char*>(hook), const_cast<char*>("--cursor-hook-v1"), nullptr};
        ::execv(hook, arguments);
        ::_exit(127);
    }
    ::close(input[0]);
    const std::string line = event + "\n";
    const bool written = ::write(input[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(input[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int runHooks() {
    const char* hook = variable("FAKE_AGENT_HOOK");
    const char* events = variable("FAKE_AGENT_HOOK_EVENTS");
    if (!hook || !events)
        return 1;
    std::cout.flush();
    std::ifstream lines(events);
    for (std::string line; std::getline(lines, line);) {
        if (!runHook(hook, line))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (variable("FAKE_AGENT_IGNORE_TERM"))
        std::signal(SIGTERM, SIG_IGN);
    logStart(argv[0], argc, argv);
    for (int index = 1; index < argc; ++index) {
        if (std::string_view(argv[index]) == "--print")
            return run();
        if (std::string_view(argv[index]) == "--run-hooks")
            return runHooks();
    }
    sleepFor("FAKE_AGENT_SLEEP");
    if (const char* size = variable("FAKE_AGENT_OUTPUT_SIZE"))
        std::cout << std::string(std::stoul(size), 'x');
    else if (const char* about = variable("FAKE_AGENT_ABOUT"))
        std::cout << about;
    else
        std::cout << cannedAbout;
    std::cout.flush();
    return exitStatus();
}
