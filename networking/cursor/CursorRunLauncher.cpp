/*
 * Launches the Cursor CLI for one run and keeps a record of it on disk. launch validates the
 * target before it touches the disk, claims the run id by creating its folder, then writes the
 * record, creates the logs, checks the deadline and starts the child. The order matters: a step
 * after the claim may still throw, and the folder then stays, so the same id is refused from then
 * on. The record is written a second time after the start, with the process when its start time
 * could be read.
 */
#include "networking/cursor/CursorRunLauncher.hpp"

#include "domain/core/Clock.hpp"
#include "domain/core/SystemFileError.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/ChildProcessError.hpp"
#include "platform/process/ProcessEnvironment.hpp"
#include "storage/cursor/CursorInstallation.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"

#include <stdexcept>
#include <sys/stat.h>

namespace corvane {
namespace {

constexpr std::string_view invalidTarget = "Cursor CLI target or included-only authentication is invalid";

// A log file of the child, created new with mode 0600 whatever the umask.
platform::FileDescriptor createLog(const std::filesystem::path& path) {
    try {
        return platform::createOwnedFile(path);
    } catch (const platform::FileError&) {
        // Callers of launch get the domain's error, with the path, in place of the platform's.
        throw SystemFileError(FileErrorCode::fileWriteUnknown, path);
    }
}

// Both paths must be absolute, so they mean the same whatever the working directory is. The
// conversation must parse as a UUID, and the owner must be the real user of this process. The
// authentication check looks at this process's environment because the child is started with a
// copy of it.
bool isValidTarget(const AgentTargetIdentity& identity) {
    return identity.provider == AgentProvider::cursor && identity.surface == AgentExecutionSurface::cli &&
           Uuid::parse(identity.conversationID) && identity.owner == platform::realUserID() &&
           identity.workspace.starts_with('/') && identity.executable.starts_with('/') &&
           CursorInstallation::includedAuthentication(platform::processEnvironment());
}

} // namespace

CursorRunLauncher::CursorRunLauncher(CursorManagedRuns runs, boost::asio::any_io_executor reaper)
    : runs_(std::move(runs))
    , reaper_(std::move(reaper)) {}

std::vector<std::string> CursorRunLauncher::arguments(const AgentTargetIdentity& identity,
                                                      const std::string& message) {
    return {"--resume", identity.conversationID, "--workspace", identity.workspace,
            "--print",  "--output-format",       "stream-json", "--",
            message};
}

void CursorRunLauncher::launch(const AgentTargetIdentity& identity, const std::string& message,
                               const std::optional<Uuid>& runID,
                               const std::optional<std::string>& wireMessage,
                               const std::optional<Date>& admissionDeadline) const {
    // Without a run id, the id is taken from the message; a message that yields none is refused
    // like a bad target.
    const std::optional<Uuid> id = runID ? runID : CursorManagedRun::dispatchID(message);
    if (!id || !isValidTarget(identity))
        throw CodexQueueError::couldNotRun(std::string(invalidTarget));

    // The mkdir below creates one level only, so the root must exist first.
    platform::createMissingDirectories(runs_.root());
    const std::filesystem::path folder = runs_.directory(*id);
    // The one guard against a second launch of the run id, across processes too: never look
    // for the folder first.
    if (::mkdir(folder.c_str(), S_IRWXU) != 0)
        throw CodexQueueError::rejected(
            "A Cursor launch record already exists; reconcile instead of replaying");

    CursorManagedRun run{
        .runID = *id, .identity = identity, .message = message, .preparedAt = runs_.clock().now()};
    runs_.write(run);
    platform::FileDescriptor output = createLog(folder / "stdout.jsonl");
    platform::FileDescriptor errorOutput = createLog(folder / "stderr.log");

    // The record keeps `message`, while the child is given `wireMessage` where there is one.
    platform::ChildProcessOptions options{
        .program = identity.executable,
        .arguments = arguments(identity, wireMessage.value_or(message)),
        .environment = platform::processEnvironment(),
        .workingDirectory = identity.workspace,
        .output = platform::ChildStream::File{std::move(output)},
        .errorOutput = platform::ChildStream::File{std::move(errorOutput)},
    };
    options.environment["CORVANE_CURSOR_RUN_ID"] = id->text();

    // Checked last before the start, since the disk work above takes time; a launch at exactly the
    // deadline still goes ahead.
    if (admissionDeadline && runs_.clock().now() > *admissionDeadline)
        throw CodexQueueError::couldNotRun("Cursor allowance expired before CLI launch");
    try {
        platform::ChildProcess child = platform::ChildProcess::start(reaper_, std::move(options));
        // The child outlives this call and is reaped on the reaper when it ends, whatever
        // happens to the record below. Its identity is the one read at its launch: a child that
        // has ended already, or even been reaped, is still recorded as the process it was.
        child.release();
        // A pid can be reused by a later process, so without a start time to go with it no process
        // is recorded.
        if (const auto started = child.startTime())
            run.process = cursorProcessIdentity(child.pid(), *started);
    } catch (const platform::ChildProcessError& error) {
        throw CodexQueueError::couldNotRun("Cursor CLI did not launch: " + std::string(error.what()));
    } catch (const std::invalid_argument& error) {
        throw CodexQueueError::couldNotRun("Cursor CLI did not launch: " + std::string(error.what()));
    }
    runs_.write(run);
}

} // namespace corvane
