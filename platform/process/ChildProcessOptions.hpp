#pragma once

#include "platform/files/FileDescriptor.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::platform {

// Where one of a child's standard streams leads.
struct ChildStream {
    // The null device: the child reads end of file at once, and what it writes is dropped.
    struct NullDevice {};
    // An open file of this process; the child gets its own copy of the descriptor, and this
    // one is closed once the child has started.
    struct File {
        FileDescriptor file;
    };
    // Standard input only: bytes the child reads as its whole input, followed by end of file.
    struct Bytes {
        std::string bytes;
    };
    // Standard output or error only: read to its end by the facility and handed over with the
    // result. Output over `limit` bytes is refused: reading stops, the child is stopped and
    // waiting for it fails.
    struct Capture {
        std::size_t limit = 0;
    };
    // A pipe whose other end this process reads or writes itself, through the child's input(),
    // output() or errorOutput().
    struct Pipe {};
};

using ChildInput =
    std::variant<ChildStream::NullDevice, ChildStream::File, ChildStream::Bytes, ChildStream::Pipe>;
using ChildOutput =
    std::variant<ChildStream::NullDevice, ChildStream::File, ChildStream::Capture, ChildStream::Pipe>;

// Everything a child process starts with. Nothing is inherited from this process unless it is
// given here: no shell runs, no search path is used, and the environment is exactly the one
// given. The child gets no descriptors beyond its three standard streams, every signal starts
// with its default action and none is blocked.
struct ChildProcessOptions {
    // The program file, as an absolute path; it is also the child's first argument.
    std::filesystem::path program{};
    // The arguments after the program's own name, passed as they are.
    std::vector<std::string> arguments{};
    // The child's whole environment.
    std::map<std::string, std::string> environment{};
    // The folder the child starts in; empty for this process's current folder.
    std::filesystem::path workingDirectory{};
    ChildInput input = ChildStream::NullDevice{};
    ChildOutput output = ChildStream::NullDevice{};
    ChildOutput errorOutput = ChildStream::NullDevice{};
    // Counted from the start. When it runs out the child is stopped (SIGTERM, then SIGKILL after
    // the grace period) and waiting for it fails.
    std::optional<std::chrono::milliseconds> timeLimit{};
    // How long a child that was asked to stop with SIGTERM has before SIGKILL ends it.
    std::chrono::milliseconds terminationGrace = std::chrono::seconds(1);
};

} // namespace corvane::platform
