#include "networking/codex/CodexQueueRunner.hpp"

#include "domain/core/Uuid.hpp"
#include "domain/text/Utf8.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/ChildProcessError.hpp"
#include "platform/process/ProcessEnvironment.hpp"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::size_t logTail = 16384;
constexpr auto shortestLimit = 50ms;
constexpr auto terminationGrace = 1s;

[[noreturn]] void failWith(const std::string& what, int code) {
    throw CodexQueueError::couldNotRun(what + ": " + std::generic_category().message(code));
}

// The user's temporary folder: TMPDIR when it names one, else the system's.
fs::path temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? fs::path(folder) : fs::path("/tmp");
}

// The child's standard error: a file of this user that only this run knows of. It is created
// anew, so a name planted in a shared temporary folder (a link or a file) fails the run instead
// of being followed or reused, and it is removed when the run ends, however it ends.
class ErrorLog {
public:
    ErrorLog()
        : path_(temporaryFolder() / ("corvane-queue-" + platform::randomUuid().text() + ".log")) {
        try {
            file_ = platform::createOwnedFile(path_, 0600, O_RDWR);
        } catch (const platform::FileError& error) {
            failWith("could not create " + path_.string(), error.code().value());
        }
    }
    ~ErrorLog() { ::unlink(path_.c_str()); }
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    // A descriptor of the log for the child; the child writes at the end of what it finds.
    platform::FileDescriptor forChild() const {
        platform::FileDescriptor copy(::fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
        if (!copy)
            failWith("could not open " + path_.string(), errno);
        return copy;
    }

    // The last `limit` bytes of what was written, as UTF-8 text. Read once the tool has run, so a
    // failure leaves its outcome unknown rather than proving that nothing was handed over.
    std::string tail(std::size_t limit) const {
        try {
            const auto length = static_cast<std::size_t>(platform::statusOf(file_, path_).st_size);
            const std::size_t start = length > limit ? length - limit : 0;
            return text::repairedUtf8(
                platform::readAt(file_, static_cast<off_t>(start), length - start, path_));
        } catch (const platform::FileError& error) {
            throw CodexQueueError::unconfirmed("could not read " + path_.string() + ": " +
                                               std::generic_category().message(error.code().value()));
        }
    }

private:
    fs::path path_;
    platform::FileDescriptor file_;
};

std::chrono::milliseconds runLimit(double timeout) {
    if (!(timeout * 1000 > static_cast<double>(shortestLimit.count())))
        return shortestLimit;
    // A limit beyond any real wait is capped rather than overflowing the timer.
    constexpr double longest = 24.0 * 3600 * 1000;
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(std::min(timeout * 1000, longest))));
}

bool systemError(const std::error_code& code, int value) {
    return (code.category() == std::generic_category() || code.category() == std::system_category()) &&
           code.value() == value;
}

// Why the tool could not be started, as the failure the caller is given. An argument list too
// long fails the same way whatever is installed: it lasts. A file that is no program, a
// directory, a path that cannot be followed or is too long is an install the user can mend: the
// executable is not usable until then. A missing or busy file, or one this user may not run yet,
// may change by itself.
CodexQueueError startFailure(const std::error_code& code) {
    if (systemError(code, E2BIG))
        return CodexQueueError::couldNotRun(code.message(), true);
    for (const int unusable : {ENOEXEC, EISDIR, ELOOP, ENAMETOOLONG})
        if (systemError(code, unusable))
            return CodexQueueError::setup(CodexConnectionIssue::Kind::wrongExecutable);
    return CodexQueueError::couldNotRun(code.message());
}

asio::awaitable<ProcessResult> runQueue(std::string executable, std::vector<std::string> arguments,
                                        std::chrono::milliseconds limit, std::optional<fs::path> home) {
    const ErrorLog log;
    platform::ChildProcessOptions options{.program = executable, .arguments = std::move(arguments)};
    options.environment = platform::processEnvironment();
    if (home)
        options.environment["CODEX_HOME"] = home->string();
    options.errorOutput = platform::ChildStream::File{log.forChild()};
    options.timeLimit = limit;
    options.terminationGrace = terminationGrace;

    // Awaited on this coroutine's executor; a cancelled await stops the child and reaps it.
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    std::optional<platform::ChildProcess> child;
    try {
        child.emplace(platform::ChildProcess::start(executor, std::move(options)));
    } catch (const platform::ChildProcessError& error) {
        if (error.code())
            throw startFailure(error.code());
        throw CodexQueueError::couldNotRun(error.what());
    } catch (const std::invalid_argument& error) {
        // An argument holding a NUL byte: no run can carry it.
        throw CodexQueueError::couldNotRun(error.what(), true);
    }

    // From here on the tool has started and may have queued the message: no failure may read as
    // one that handed nothing over.
    platform::ChildResult ended;
    try {
        ended = co_await child->wait();
    } catch (const platform::ChildProcessError& error) {
        if (error.reason() == platform::ChildProcessError::Reason::timedOut)
            throw CodexQueueError::timedOut();
        throw CodexQueueError::unconfirmed(error.what());
    } catch (const boost::system::system_error& error) {
        if (error.code() == asio::error::operation_aborted)
            throw;
        throw CodexQueueError::unconfirmed(error.what());
    } catch (const std::exception& error) {
        throw CodexQueueError::unconfirmed(error.what());
    }
    co_return ProcessResult{ended.exitStatus.value_or(ended.signal), log.tail(logTail)};
}

} // namespace

CodexQueueClient::Runner codexQueueRunner(double timeout, std::optional<fs::path> home) {
    return [limit = runLimit(timeout), home = std::move(home)](std::string executable,
                                                               std::vector<std::string> arguments) {
        return runQueue(std::move(executable), std::move(arguments), limit, home);
    };
}

} // namespace corvane
