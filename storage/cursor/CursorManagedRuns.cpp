/*
 * Keeps the launch records of managed runs on disk, one folder per run below the root. write saves
 * a record, and both record and records read through load, which checks it against its folder name
 * and the current user before handing it out. No record is held in memory, so each call sees the
 * files as they are then.
 */
#include "storage/cursor/CursorManagedRuns.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/DataFault.hpp"
#include "domain/json/Codec.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/DescriptorIO.hpp"
#include "platform/files/OwnedFile.hpp"
#include "storage/cursor/CursorRunFile.hpp"

#include <sys/stat.h>

namespace corvane {
namespace {

constexpr std::size_t recordLimit = 128 * 1024;
constexpr std::size_t runsListed = 1000;

// Only a file that is not found counts as lacking. symlink_status looks at a link itself, so even
// a dangling link named "launch.json" goes on to load instead of being skipped.
bool lacksRecord(const std::filesystem::path& folder) {
    // A linked folder is reported as having a record, so that load refuses it rather than records
    // passing over it.
    if (platform::leadsThroughSymbolicLink(folder))
        return false;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(folder / "launch.json", error);
    return status.type() == std::filesystem::file_type::not_found;
}

} // namespace

CursorManagedRuns::CursorManagedRuns(std::filesystem::path root, const Clock& clock)
    : root_(std::move(root))
    , clock_(&clock) {}

std::filesystem::path CursorManagedRuns::directory(const Uuid& runID) const {
    return root_ / runID.lowercaseText();
}

std::filesystem::path CursorManagedRuns::reportURL(const Uuid& runID) const {
    return directory(runID) / "pending-report.json";
}

void CursorManagedRuns::write(const CursorManagedRun& run) const {
    // The atomic write gives the file exactly this mode and flushes both it and its folder.
    platform::writeOwnedFileAtomically(directory(run.runID) / "launch.json", json::encodeText(run),
                                       {.mode = S_IRUSR | S_IWUSR});
}

std::string CursorManagedRuns::readOwnedFile(const std::filesystem::path& path, std::size_t limit) {
    const platform::FileDescriptor file = openRunFile(path, limit);
    // The read is bounded too, so a file that grows after it was opened yields no more than
    // `limit` bytes.
    return platform::readAtMost(file, limit, path);
}

CursorManagedRun CursorManagedRuns::load(const std::filesystem::path& folder) const {
    if (platform::leadsThroughSymbolicLink(folder))
        throw DataFault(DataFault::invalid);
    const auto run = json::decodeText<CursorManagedRun>(readOwnedFile(folder / "launch.json", recordLimit));
    const auto named = Uuid::parse(folder.filename().string());
    const AgentTargetIdentity& identity = run.identity;
    // `named` is empty when the folder name is no run id, and then differs from any runID. A
    // record copied into another run's folder fails here as well.
    if (run.version != 1 || named != run.runID || identity.provider != AgentProvider::cursor ||
        identity.surface != AgentExecutionSurface::cli || identity.owner != platform::realUserID() ||
        !identity.conversation() || !identity.workspace.starts_with('/'))
        throw DataFault(DataFault::invalid);
    return run;
}

CursorManagedRun CursorManagedRuns::record(const Uuid& runID) const {
    return load(directory(runID));
}

std::vector<CursorManagedRun> CursorManagedRuns::records() const {
    std::error_code missing;
    if (!std::filesystem::exists(root_, missing))
        return {};
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
        // The limit counts folders named like a run, including those skipped below for lack of a
        // record, so fewer than 1000 records may come back although more exist.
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
