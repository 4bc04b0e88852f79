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

} // namespace

int main(int argc, char** argv) {
    if (variable("FAKE_AGENT_IGNORE_TERM"))
        std::signal(SIGTERM, SIG_IGN);
    logStart(argv[0], argc, argv);
    for (int index = 1; index < argc; ++index) {
        if (std::string_view(argv[index]) == "--print")
            return run();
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
