// CursorInstallation::capture: runs an agent tool's self-description command within fixed bounds.
#include "domain/core/Clock.hpp"
#include "domain/core/SystemFileError.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/hook/HookWireError.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "networking/cursor/CursorInstallation.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/SystemClock.hpp"
#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "platform/process/PolledChild.hpp"
#include "platform/process/ProcessEnvironment.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace corvane {
namespace {

constexpr std::string_view folderPrefix = "corvane-cursor-query-";
constexpr std::size_t outputLimit = 65536;
constexpr auto runningPoll = std::chrono::milliseconds(20);
constexpr double terminationGraceSeconds = 0.5;
constexpr auto terminationPoll = std::chrono::milliseconds(10);

// Cancellation leaves as Asio's operation_aborted, so a caller can tell it from the failures of
// the query itself.
[[noreturn]] void throwCancelled() {
    throw boost::system::system_error(boost::asio::error::operation_aborted);
}

// The call's private folder, removed with everything in it when the call ends, on every path.
class QueryFolder {
public:
    // The random id in the name gives each call its own folder, so queries that run at once do not
    // meet in one output file.
    QueryFolder()
        : path_(std::filesystem::temp_directory_path() /
                (std::string(folderPrefix) + platform::randomUuid().text())) {
        platform::createMissingDirectories(path_);
    }
    // The overload with an error code is used because a destructor may run while another exception
    // is on its way, and must not throw a second one.
    ~QueryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    QueryFolder(const QueryFolder&) = delete;
    QueryFolder& operator=(const QueryFolder&) = delete;

    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Stops a running child: SIGTERM, then SIGKILL when it is still running half a second later.
// Returns once it has been reaped.
void terminateChild(platform::PolledChild& child, const Clock& clock) {
    if (!child.running())
        return;
    child.signal(SIGTERM);
    const double asked = clock.uptime();
    // The wait is cut into 10 ms polls, so a child that obeys SIGTERM at once costs its caller far
    // less than the full grace period.
    while (child.running() && clock.uptime() - asked < terminationGraceSeconds)
        std::this_thread::sleep_for(terminationPoll);
    if (child.running())
        child.signal(SIGKILL);
    // Collects the child after either signal; without it the ended process would stay behind as a
    // zombie.
    child.wait();
}

} // namespace

std::string CursorInstallation::capture(const std::filesystem::path& executable,
                                        const std::vector<std::string>& arguments, double timeout,
                                        const std::optional<std::filesystem::path>& workingDirectory,
                                        std::stop_token stop) {
    const platform::SystemClock clock;
    return capture(executable, arguments, timeout, workingDirectory, std::move(stop), clock);
}

std::string CursorInstallation::capture(const std::filesystem::path& executable,
                                        const std::vector<std::string>& arguments, double timeout,
                                        const std::optional<std::filesystem::path>& workingDirectory,
                                        std::stop_token stop, const Clock& clock) {
    if (stop.stop_requested())
        throwCancelled();
    // Declared before the child, so it is destroyed after it: the folder is still there for as
    // long as the child object lives, also when an exception ends the call.
    const QueryFolder folder;
    const std::filesystem::path outputPath = folder / "output";

    std::error_code error;
    // O_EXCL makes the open fail if the name already exists, so the output never lands in a file
    // that something else made.
    platform::FileDescriptor output = platform::FileDescriptor::open(
        outputPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR, error);
    // The umask can take bits away from the mode given to open, so the mode is set again on the
    // descriptor.
    if (!output || ::fchmod(output.get(), S_IRUSR | S_IWUSR) != 0)
        throw SystemFileError(FileErrorCode::fileWriteUnknown);

    // The output goes to a file and not to a pipe, so the loop below need not drain it: a child
    // that writes much cannot block on a full pipe.
    platform::PolledChild child({
        .program = executable,
        .arguments = arguments,
        .environment = platform::processEnvironment(),
        .workingDirectory = workingDirectory.value_or(std::filesystem::path()),
        .output = platform::ChildStream::File{std::move(output)},
    });

    // Counted in seconds of uptime from after the start: with an uptime of 100 and a timeout of
    // 12, the loop gives up at 112. Stopping the child may add the half-second grace and the
    // reaping to that.
    const double deadline = clock.uptime() + timeout;
    while (child.running()) {
        if (clock.uptime() >= deadline)
            break;
        if (stop.stop_requested()) {
            terminateChild(child, clock);
            throwCancelled();
        }
        std::this_thread::sleep_for(runningPoll);
    }
    // Asked again after the loop, because a child that ended just as the deadline passed counts as
    // finished and not as timed out.
    if (child.running()) {
        terminateChild(child, clock);
        throw ContinuationFailure::unavailable("Cursor account query timed out");
    }
    // A stop that came during the last sleep is seen here, and it wins over both the child's
    // output and its failure.
    if (stop.stop_requested())
        throwCancelled();
    if (!child.wait().succeeded())
        throw ContinuationFailure::unavailable("Cursor CLI could not verify the selected account");

    const platform::FileDescriptor reading =
        platform::FileDescriptor::open(outputPath, O_RDONLY | O_NOFOLLOW, 0, error);
    if (!reading)
        throw SystemFileError(FileErrorCode::fileReadUnknown);
    // One byte more than the limit is requested, so that 65536 bytes pass while a longer output
    // shows itself as 65537 and is refused instead of being cut short unnoticed.
    std::string bytes = platform::readAtMost(reading, outputLimit + 1, outputPath);
    if (bytes.size() > outputLimit)
        throw HookWireError(HookWireError::tooLarge);
    return bytes;
}

} // namespace corvane
