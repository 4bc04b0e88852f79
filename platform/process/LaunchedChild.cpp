#include "platform/process/LaunchedChild.hpp"

#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileError.hpp"
#include "platform/process/ChildProcessError.hpp"
#include "platform/process/PidfdCalls.hpp"
#include "platform/process/SpawnActions.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane::platform {
namespace {

[[noreturn]] void failToStart(const std::filesystem::path& program, int code) {
    throw ChildProcessError(ChildProcessError::Reason::startFailed,
                            "Could not start " + program.string() + ": " +
                                std::generic_category().message(code) + ".",
                            std::error_code(code, std::generic_category()));
}

// The attributes of one posix_spawn call, destroyed with the object.
class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

// A null-terminated array of C strings, as exec takes its arguments and environment, over texts
// it owns. A text holding a NUL byte cannot be passed whole, so it is refused.
class CStringArray {
public:
    explicit CStringArray(std::vector<std::string> texts)
        : texts_(std::move(texts)) {
        for (std::string& text : texts_) {
            if (text.find('\0') != std::string::npos)
                throw std::invalid_argument("A child's argument or environment entry holds a NUL byte.");
            pointers_.push_back(text.data());
        }
        pointers_.push_back(nullptr);
    }
    CStringArray(const CStringArray&) = delete;
    CStringArray& operator=(const CStringArray&) = delete;
    char* const* get() const { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

std::vector<std::string> argumentTexts(const ChildProcessOptions& options) {
    std::vector<std::string> texts{options.program.native()};
    texts.insert(texts.end(), options.arguments.begin(), options.arguments.end());
    return texts;
}

std::vector<std::string> environmentTexts(const ChildProcessOptions& options) {
    std::vector<std::string> texts;
    for (const auto& [name, value] : options.environment) {
        if (name.empty() || name.find('=') != std::string::npos)
            throw std::invalid_argument("A child's environment variable has no name or one with \"=\".");
        texts.push_back(name + "=" + value);
    }
    return texts;
}

// The file actions that connect the child's standard streams, and the descriptors they refer to,
// which stay open until the child has its own copies.
class StreamConnections {
public:
    explicit StreamConnections(const std::filesystem::path& program)
        : program_(program) {}

    // Connects standard input; a pipe's writing end goes to `ours`.
    void input(ChildInput& input, FileDescriptor& ours) {
        if (auto* file = std::get_if<ChildStream::File>(&input)) {
            give(std::move(file->file), STDIN_FILENO);
        } else if (auto* bytes = std::get_if<ChildStream::Bytes>(&input)) {
            give(memoryFileWith(bytes->bytes), STDIN_FILENO);
        } else if (std::holds_alternative<ChildStream::Pipe>(input)) {
            auto [reading, writing] = pipe();
            give(std::move(reading), STDIN_FILENO);
            ours = std::move(writing);
        } else {
            nullDevice(STDIN_FILENO, O_RDONLY);
        }
    }

    // Connects standard output or error (`target`); a pipe's reading end goes to `ours`.
    void output(ChildOutput& output, int target, FileDescriptor& ours) {
        if (auto* file = std::get_if<ChildStream::File>(&output)) {
            give(std::move(file->file), target);
        } else if (std::holds_alternative<ChildStream::NullDevice>(output)) {
            nullDevice(target, O_WRONLY);
        } else {
            auto [reading, writing] = pipe();
            give(std::move(writing), target);
            ours = std::move(reading);
        }
    }

    // Changes the child's folder before it runs the program.
    void workingDirectory(const std::filesystem::path& folder) {
        check(::posix_spawn_file_actions_addchdir_np(actions_.get(), folder.c_str()));
    }

    // Closes every other descriptor in the child; comes after the streams are connected.
    posix_spawn_file_actions_t* finish() {
        check(::posix_spawn_file_actions_addclosefrom_np(actions_.get(), STDERR_FILENO + 1));
        return actions_.get();
    }

private:
    void check(int result) const {
        if (result != 0)
            failToStart(program_, result);
    }

    void give(FileDescriptor descriptor, int target) {
        if (!descriptor)
            failToStart(program_, EBADF);
        check(::posix_spawn_file_actions_adddup2(actions_.get(), descriptor.get(), target));
        kept_.push_back(std::move(descriptor));
    }

    void nullDevice(int target, int flags) {
        check(::posix_spawn_file_actions_addopen(actions_.get(), target, "/dev/null", flags, 0));
    }

    std::pair<FileDescriptor, FileDescriptor> pipe() const {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0)
            failToStart(program_, errno);
        return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
    }

    // An anonymous file in memory holding the bytes, positioned at their start. Unlike a pipe it
    // takes any amount without a writer waiting for the child to read.
    FileDescriptor memoryFileWith(const std::string& bytes) const {
        FileDescriptor file(::memfd_create("child-input", MFD_CLOEXEC));
        if (!file)
            failToStart(program_, errno);
        try {
            writeAll(file, bytes, "child-input");
        } catch (const FileError& error) {
            failToStart(program_, error.code().value());
        }
        if (::lseek(file.get(), 0, SEEK_SET) != 0)
            failToStart(program_, errno);
        return file;
    }

    const std::filesystem::path& program_;
    SpawnActions actions_;
    std::vector<FileDescriptor> kept_;
};

} // namespace

LaunchedChild::~LaunchedChild() {
    if (process)
        killAndReap(process.get(), pid);
}

void signalGroup(int process, pid_t leader, int number) noexcept {
    ::kill(-leader, number);
    // A child that left its group still gets the signal itself.
    ::pidfd_send_signal(process, number, nullptr, 0);
}

bool reapWhenEnded(int process, siginfo_t& ending) noexcept {
    // waitid does not wait on a non-blocking process descriptor (it fails with EAGAIN at once), and
    // the event loop makes every descriptor it watches non-blocking. Nothing watches it any more
    // once the child is reaped this way, so it is made blocking for good.
    if (const int flags = ::fcntl(process, F_GETFL); flags >= 0 && (flags & O_NONBLOCK) != 0)
        ::fcntl(process, F_SETFL, flags & ~O_NONBLOCK);
    int result = 0;
    do {
        result = ::waitid(P_PIDFD, static_cast<id_t>(process), &ending, WEXITED);
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

void killAndReap(int process, pid_t leader) noexcept {
    signalGroup(process, leader, SIGKILL);
    siginfo_t ending{};
    reapWhenEnded(process, ending);
}

LaunchedChild launchChild(ChildProcessOptions& options) {
    if (!options.program.is_absolute())
        throw std::invalid_argument("A child's program must be given as an absolute path.");
    const CStringArray argv(argumentTexts(options));
    const CStringArray environment(environmentTexts(options));

    LaunchedChild child;
    StreamConnections connections(options.program);
    connections.input(options.input, child.input);
    connections.output(options.output, STDOUT_FILENO, child.output);
    connections.output(options.errorOutput, STDERR_FILENO, child.errorOutput);
    if (!options.workingDirectory.empty())
        connections.workingDirectory(options.workingDirectory);

    // This process ignores SIGPIPE and may block signals on its threads; the child starts with
    // neither, as a program expects.
    SpawnAttributes attributes;
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(attributes.get(), &none);
    ::posix_spawnattr_setsigdefault(attributes.get(), &all);
    // It leads a process group of its own, so that stopping it also stops what it started in turn
    // (a launcher script whose program runs as its child) and nothing of this process.
    ::posix_spawnattr_setpgroup(attributes.get(), 0);
    ::posix_spawnattr_setflags(attributes.get(),
                               POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    if (const int failed = ::posix_spawn(&child.pid, options.program.c_str(), connections.finish(),
                                         attributes.get(), argv.get(), environment.get()))
        failToStart(options.program, failed);
    // Nothing else in this process reaps children, so the id still names this child, even if it
    // has exited already.
    child.process.reset(::pidfd_open(child.pid, 0));
    if (!child.process) {
        const int failed = errno;
        ::kill(child.pid, SIGKILL);
        while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        failToStart(options.program, failed);
    }
    // Read now, while nothing can have reaped the child: one that ends at once keeps its identity.
    child.started = unreapedChildStartTime(child.pid);
    return child;
}

} // namespace corvane::platform
