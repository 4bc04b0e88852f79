// A native command-line run of a stand-in agent tool (tests/fakes/codex.cpp "exec",
// tests/fakes/claude.cpp "--print"), shared by both fakes. It appends one JSON line to the log
// file given, {"start": {"pid", "argv" (after the program name), "environment" (object),
// "workingDirectory", "stdinEmpty" (standard input held nothing), "launchRecordSeen" (a
// "launch.json" is beside the file its standard output leads to)}}, and then, as these
// environment variables of the run say (each optional):
//   FAKE_RUN_STREAM=<file>   write this file's bytes to standard output
//   FAKE_RUN_WAIT_FOR=<path> then stay alive until something is at this path (a minute at most)
//   FAKE_RUN_FINISH=<file>   then write this file's bytes to standard output
//   FAKE_RUN_EXIT=<status>   exit with this status (default 0)
// In both files the text "$MESSAGE_NONCE" is replaced by the first "CORVANE-NATIVE-" word of the
// last argument (the message), so that a qualification run can answer its nonce, and
// "$LOWER_MESSAGE_NONCE" by that word in lower case.
#pragma once

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace fake {

inline const char* runVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

inline void appendLine(const std::filesystem::path& path, const std::string& line) {
    // One write of the whole line, so that a reader never sees part of it.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file >= 0) {
        const std::string bytes = line + "\n";
        (void)!::write(file, bytes.data(), bytes.size());
        ::close(file);
    }
}

inline nlohmann::json environmentObject() {
    nlohmann::json environment = nlohmann::json::object();
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return environment;
}

inline bool launchRecordBesideOutput() {
    std::error_code error;
    const auto output = std::filesystem::read_symlink("/proc/self/fd/1", error);
    return !error && std::filesystem::exists(output.parent_path() / "launch.json", error);
}

inline void writeOut(const std::string& bytes) {
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (count <= 0)
            std::exit(3);
        written += static_cast<std::size_t>(count);
    }
}

inline void writeFile(const char* variable, const std::string& nonce) {
    const char* path = runVariable(variable);
    if (!path)
        return;
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string lower = nonce;
    for (char& character : lower)
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    for (const auto& [placeholder, value] :
         {std::pair<std::string, std::string>{"$MESSAGE_NONCE", nonce},
          std::pair<std::string, std::string>{"$LOWER_MESSAGE_NONCE", lower}}) {
        for (auto at = bytes.find(placeholder); at != std::string::npos; at = bytes.find(placeholder, at))
            bytes.replace(at, placeholder.size(), value);
    }
    writeOut(bytes);
}

inline std::string messageNonce(int argc, char** argv) {
    if (argc < 2)
        return {};
    const std::string message = argv[argc - 1];
    const auto start = message.find("CORVANE-NATIVE-");
    if (start == std::string::npos)
        return {};
    const auto end = message.find_first_of(" .\n", start);
    return message.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

inline int nativeRun(const std::filesystem::path& log, int argc, char** argv, nlohmann::json start = {}) {
    nlohmann::json arguments = nlohmann::json::array();
    for (int index = 1; index < argc; ++index)
        arguments.push_back(argv[index]);
    char input = 0;
    std::error_code error;
    start["pid"] = ::getpid();
    start["argv"] = arguments;
    start["environment"] = environmentObject();
    start["workingDirectory"] = std::filesystem::current_path(error).string();
    start["stdinEmpty"] = ::read(STDIN_FILENO, &input, 1) <= 0;
    start["launchRecordSeen"] = launchRecordBesideOutput();
    appendLine(log, nlohmann::json{{"start", start}}.dump());

    const std::string nonce = messageNonce(argc, argv);
    writeFile("FAKE_RUN_STREAM", nonce);
    if (const char* wanted = runVariable("FAKE_RUN_WAIT_FOR")) {
        // At most a minute, so that a test that fails half way leaves no run behind for long.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!std::filesystem::exists(wanted, error) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    writeFile("FAKE_RUN_FINISH", nonce);
    const char* status = runVariable("FAKE_RUN_EXIT");
    return status ? std::atoi(status) : 0;
}

} // namespace fake
