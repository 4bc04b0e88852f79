// A small program that the child-process tests start in place of an outside program. Its first
// argument picks what it does:
//   report STATUS ARGS...    prints its folder, arguments, environment and all of its standard
//                            input to standard output, "reported" to standard error, and exits
//                            with STATUS
//   raise SIGNAL             ends itself with the signal
//   write out|err COUNT      writes COUNT bytes to standard output or error; "endless" never stops
//   sleep                    waits until a signal ends it
//   ignore-term              ignores SIGTERM, prints "ready" and waits until a signal ends it
//   leave-grandchild         starts a process that holds standard output open until its standard
//                            input ends, prints "left", and exits
//   launch-stubborn          starts a process that ignores SIGTERM and waits until a signal ends
//                            it, prints "ready PID" with that process's id, and waits until a
//                            signal ends itself, as a launcher waits for the program it started
//   serve                    answers each request line {"id":N,"params":"TEXT"} with the line
//                            {"id":N,"result":"TEXT"}, written in pieces of 997 bytes that cut
//                            through lines and join them

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>

extern char** environ;

namespace {

void writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0)
            std::_Exit(90);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string readAll(int descriptor) {
    std::string bytes;
    char chunk[65536];
    ssize_t count = 0;
    while ((count = ::read(descriptor, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, static_cast<std::size_t>(count));
    return bytes;
}

[[noreturn]] void waitForSignal() {
    for (;;)
        ::pause();
}

int report(int argc, char** argv) {
    char folder[4096];
    std::string text = "cwd=" + std::string(::getcwd(folder, sizeof folder) ? folder : "?") + "\n";
    for (int index = 3; index < argc; ++index)
        text += "arg=" + std::string(argv[index]) + "\n";
    for (char** entry = environ; *entry != nullptr; ++entry)
        text += "env=" + std::string(*entry) + "\n";
    text += "stdin=" + readAll(STDIN_FILENO);
    writeAll(STDOUT_FILENO, text);
    writeAll(STDERR_FILENO, "reported\n");
    return std::atoi(argv[2]);
}

int writeBytes(std::string_view stream, std::string_view count) {
    const int descriptor = stream == "err" ? STDERR_FILENO : STDOUT_FILENO;
    const bool endless = count == "endless";
    std::size_t left = endless ? 0 : std::strtoull(std::string(count).c_str(), nullptr, 10);
    const std::string chunk(65536, 'x');
    while (endless || left > 0) {
        const std::size_t size = endless ? chunk.size() : std::min(left, chunk.size());
        writeAll(descriptor, std::string_view(chunk).substr(0, size));
        left -= endless ? 0 : size;
    }
    return 0;
}

int leaveGrandchild() {
    if (::fork() == 0) {
        readAll(STDIN_FILENO);
        std::_Exit(0);
    }
    writeAll(STDOUT_FILENO, "left\n");
    return 0;
}

// The text between `key` and the next `end` in the line.
std::string_view field(std::string_view line, std::string_view key, char end) {
    const std::size_t start = line.find(key);
    if (start == std::string_view::npos)
        std::_Exit(91);
    const std::string_view rest = line.substr(start + key.size());
    return rest.substr(0, rest.find(end));
}

int serve() {
    constexpr std::size_t piece = 997;
    std::string input;
    std::string output;
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count < 0)
            return 92;
        if (count == 0)
            break;
        input.append(chunk, static_cast<std::size_t>(count));
        for (std::size_t end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
            const std::string_view line = std::string_view(input).substr(0, end);
            output += "{\"id\":" + std::string(field(line, "\"id\":", ',')) + ",\"result\":\"" +
                      std::string(field(line, "\"params\":\"", '"')) + "\"}\n";
            input.erase(0, end + 1);
        }
        while (output.size() >= piece) {
            writeAll(STDOUT_FILENO, std::string_view(output).substr(0, piece));
            output.erase(0, piece);
        }
        // Before waiting for more requests, answer the ones read so far.
        pollfd more{STDIN_FILENO, POLLIN, 0};
        if (::poll(&more, 1, 0) == 0) {
            writeAll(STDOUT_FILENO, output);
            output.clear();
        }
    }
    writeAll(STDOUT_FILENO, output);
    return 0;
}

[[noreturn]] void launchStubborn() {
    // Ignored before the fork, so that the started process ignores it from its first moment.
    std::signal(SIGTERM, SIG_IGN);
    const pid_t stubborn = ::fork();
    if (stubborn == 0)
        waitForSignal();
    std::signal(SIGTERM, SIG_DFL);
    writeAll(STDOUT_FILENO, "ready " + std::to_string(stubborn) + "\n");
    waitForSignal();
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "report" && argc > 2)
        return report(argc, argv);
    if (mode == "raise" && argc == 3)
        return std::raise(std::atoi(argv[2]));
    if (mode == "write" && argc == 4)
        return writeBytes(argv[2], argv[3]);
    if (mode == "sleep")
        waitForSignal();
    if (mode == "ignore-term") {
        std::signal(SIGTERM, SIG_IGN);
        writeAll(STDOUT_FILENO, "ready\n");
        waitForSignal();
    }
    if (mode == "leave-grandchild")
        return leaveGrandchild();
    if (mode == "launch-stubborn")
        launchStubborn();
    if (mode == "serve")
        return serve();
    return 2;
}
