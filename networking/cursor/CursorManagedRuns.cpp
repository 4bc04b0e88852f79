/*
 * Starts Cursor's agent tool for a run and reads back the records that such starts leave on disk.
 * A launch claims the run's folder, saves the record, opens the logs, starts the child and saves
 * the record again with the child's process; that order must stay, since each step relies on the
 * one before. Reading goes through load, which decodes a record and checks it against its folder
 * and this user. The methods here share no changing state in memory: what links a launch to later
 * reads is the folder tree under the root.
 */
#include "networking/cursor/CursorManagedRuns.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/DataFault.hpp"
#include "domain/core/SystemFileError.hpp"
#include "domain/json/Codec.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "networking/cursor/CursorInstallation.hpp"
#include "networking/cursor/CursorProcessLookup.hpp"
#include "networking/cursor/CursorRunFile.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/ChildProcessError.hpp"
#include "platform/process/ProcessEnvironment.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

namespace corvane {
namespace {

constexpr std::size_t recordLimit = 128 * 1024;
constexpr std::size_t runsListed = 1000;
constexpr std::string_view invalidTarget = "Cursor CLI target or included-only authentication is invalid";

// A log file of the child, created new with mode 0600 whatever the umask.
platform::FileDescriptor createLog(const std::filesystem::path& path) {
    try {
        // The platform's own error is replaced by SystemFileError with the path, so callers of
        // launch do not meet FileError from the logs.
        return platform::createOwnedFile(path);
    } catch (const platform::FileError&) {
        throw SystemFileError(FileErrorCode::fileWriteUnknown, path);
    }
}

// Checks this process's own environment, because launch hands that same environment to the child.
bool isValidTarget(const AgentTargetIdentity& identity) {
    return identity.provider == AgentProvider::cursor && identity.surface == AgentExecutionSurface::cli &&
           Uuid::parse(identity.conversationID) && identity.owner == platform::realUserID() &&
           identity.workspace.starts_with('/') && identity.executable.starts_with('/') &&
           CursorInstallation::includedAuthentication(platform::processEnvironment());
}

bool lacksRecord(const std::filesystem::path& folder) {
    // False does not promise a record here: it sends the folder on to load, which refuses a path
    // that leads through a link, so such a folder fails the listing instead of being skipped.
    if (platform::leadsThroughSymbolicLink(folder))
        return false;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(folder / "launch.json", error);
    // Only a name that is truly absent counts. A link called launch.json, even a dangling one, is
    // not absent, and so goes to load.
    return status.type() == std::filesystem::file_type::not_found;
}

} // namespace

CursorManagedRuns::CursorManagedRuns(std::filesystem::path root, boost::asio::any_io_executor reaper,
                                     const Clock& clock)
    : root_(std::move(root))
    , reaper_(std::move(reaper))
    , clock_(&clock) {}

std::filesystem::path CursorManagedRuns::directory(const Uuid& runID) const {
    return root_ / runID.lowercaseText();
}

std::filesystem::path CursorManagedRuns::reportURL(const Uuid& runID) const {
    return directory(runID) / "pending-report.json";
}

std::vector<std::string> CursorManagedRuns::arguments(const AgentTargetIdentity& identity,
                                                      const std::string& message) {
    return {"--resume", identity.conversationID, "--workspace", identity.workspace,
            "--print",  "--output-format",       "stream-json", "--",
            message};
}

void CursorManagedRuns::launch(const AgentTargetIdentity& identity, const std::string& message,
                               const std::optional<Uuid>& runID,
                               const std::optional<std::string>& wireMessage,
                               const std::optional<Date>& admissionDeadline) const {
    // An explicit run id wins; otherwise the id must come from the message itself, and a message
    // that yields none is refused before anything is written.
    const std::optional<Uuid> id = runID ? runID : CursorManagedRun::dispatchID(message);
    if (!id || !isValidTarget(identity))
        throw CodexQueueError::couldNotRun(std::string(invalidTarget));

    // mkdir creates only the last folder of a path, so the root has to exist before the run's
    // folder can be claimed.
    platform::createMissingDirectories(root_);
    const std::filesystem::path folder = directory(*id);
    // The one guard against a second launch of the run id, across processes too: never look
    // for the folder first.
    if (::mkdir(folder.c_str(), S_IRWXU) != 0)
        throw CodexQueueError::rejected(
            "A Cursor launch record already exists; reconcile instead of replaying");

    CursorManagedRun run{.runID = *id, .identity = identity, .message = message, .preparedAt = clock_->now()};
    // This first save names no process yet. If it throws, no child has been started, but the
    // folder remains and the run id is used up.
    write(run);
    platform::FileDescriptor output = createLog(folder / "stdout.jsonl");
    platform::FileDescriptor errorOutput = createLog(folder / "stderr.log");

    platform::ChildProcessOptions options{
        .program = identity.executable,
        .arguments = arguments(identity, wireMessage.value_or(message)),
        .environment = platform::processEnvironment(),
        .workingDirectory = identity.workspace,
        .output = platform::ChildStream::File{std::move(output)},
        .errorOutput = platform::ChildStream::File{std::move(errorOutput)},
    };
    // The id is sent in the form of text(), whereas the folder is named by lowercaseText(), so
    // compare the two as parsed ids and not as strings.
    options.environment["CORVANE_CURSOR_RUN_ID"] = id->text();

    // Checked as late as possible, after the file work that may have taken time. A launch exactly
    // at the deadline still goes ahead; a later one leaves its folder, so the same run id cannot
    // be tried again.
    if (admissionDeadline && clock_->now() > *admissionDeadline)
        throw CodexQueueError::couldNotRun("Cursor allowance expired before CLI launch");
    try {
        platform::ChildProcess child = platform::ChildProcess::start(reaper_, std::move(options));
        // The child outlives this call and is reaped on the reaper when it ends, whatever
        // happens to the record below.
        child.release();
        run.process = lookupCursorProcess(child.pid());
    } catch (const platform::ChildProcessError& error) {
        throw CodexQueueError::couldNotRun("Cursor CLI did not launch: " + std::string(error.what()));
    } catch (const std::invalid_argument& error) {
        throw CodexQueueError::couldNotRun("Cursor CLI did not launch: " + std::string(error.what()));
    }
    // Until this save succeeds, the record on disk names no process although the child may already
    // be running. A record without a process is therefore no proof that nothing ran.
    write(run);
}

void CursorManagedRuns::write(const CursorManagedRun& run) const {
    // The atomic write gives the file exactly this mode and flushes both it and its folder.
    platform::writeOwnedFileAtomically(directory(run.runID) / "launch.json", json::encodeText(run),
                                       {.mode = S_IRUSR | S_IWUSR});
}

std::string CursorManagedRuns::readOwnedFile(const std::filesystem::path& path, std::size_t limit) {
    const platform::FileDescriptor file = openRunFile(path, limit);
    // The limit is applied to the read as well as to the open, so a file that grows in between
    // still yields no more than the limit.
    return platform::readAtMost(file, limit, path);
}

CursorManagedRun CursorManagedRuns::load(const std::filesystem::path& folder) const {
    if (platform::leadsThroughSymbolicLink(folder))
        throw DataFault(DataFault::invalid);
    const auto run = json::decodeText<CursorManagedRun>(readOwnedFile(folder / "launch.json", recordLimit));
    const auto named = Uuid::parse(folder.filename().string());
    const AgentTargetIdentity& identity = run.identity;
    // The folder's name must parse to the id inside the record, so a record copied into another
    // run's folder is refused, as is a folder whose name is no id. Unlike isValidTarget, this
    // leaves the billing environment out: it may have changed since the launch, and an old record
    // must stay readable.
    if (run.version != 1 || named != run.runID || identity.provider != AgentProvider::cursor ||
        identity.surface != AgentExecutionSurface::cli || identity.owner != platform::realUserID() ||
        !ConversationRef::parse(identity.key()).isCursorTarget() || !identity.workspace.starts_with('/'))
        throw DataFault(DataFault::invalid);
    return run;
}

CursorManagedRun CursorManagedRuns::record(const Uuid& runID) const {
    return load(directory(runID));
}

std::vector<CursorManagedRun> CursorManagedRuns::records() const {
    std::error_code missing;
    // Before the first launch there is no root, which means no runs; the directory iterator would
    // throw on it.
    if (!std::filesystem::exists(root_, missing))
        return {};
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
        // The cap counts folders named by an id before their records are looked at, so 1000
        // folders of which 3 lack a record give 997 runs.
        if (folders.size() == runsListed)
            break;
        if (Uuid::parse(entry.path().filename().string()))
            folders.push_back(entry.path());
    }
    std::vector<CursorManagedRun> runs;
    for (const auto& folder : folders) {
        if (lacksRecord(folder))
            continue;
        runs.push_back(load(folder));
    }
    return runs;
}

} // namespace corvane
