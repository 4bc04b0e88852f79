#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/routing/NativeRunRecord.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/OwnedFile.hpp"

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace corvane {

// The run folders of one native adapter: "runs/" under its root, one folder per run named by the
// run id in lower case, holding the run record "launch.json", the tool's "stdout.jsonl" and
// "stderr.log", and the report the agent may leave, "pending-report.json". Files that agents can
// write are only read through readOwned(). Every call blocks on the file system.
class NativeRunFiles {
public:
    explicit NativeRunFiles(std::filesystem::path root)
        : runs_(std::move(root) / "runs") {}

    const std::filesystem::path& runs() const { return runs_; }
    std::filesystem::path folder(const Uuid& runID) const { return runs_ / runID.lowercaseText(); }
    std::filesystem::path record(const Uuid& runID) const { return folder(runID) / "launch.json"; }
    std::filesystem::path output(const Uuid& runID) const { return folder(runID) / "stdout.jsonl"; }
    std::filesystem::path errorOutput(const Uuid& runID) const { return folder(runID) / "stderr.log"; }
    std::filesystem::path pendingReport(const Uuid& runID) const {
        return folder(runID) / "pending-report.json";
    }

    // The run's record, or nothing when it has none; errors as OwnedSnapshotFile::read.
    std::optional<NativeRunRecord> readRecord(const Uuid& runID) const;
    // Replaces the run's record (an owned snapshot file); errors as OwnedSnapshotFile::write.
    void writeRecord(const NativeRunRecord& record) const;

    // A file opened for reading without following a final link, closed on exec. Throws
    // SystemFileError (fileReadUnknown) when it cannot be opened, DataFault (invalid) when
    // the opened file is not a regular file of the current user of at most `limit` bytes.
    static platform::OpenedOwnedFile openOwned(const std::filesystem::path& path,
                                               std::size_t limit = std::numeric_limits<std::size_t>::max());
    // The bytes of a file opened as openOwned() does; DataFault (invalid) too when it grows
    // past `limit` while it is read.
    static std::string readOwned(const std::filesystem::path& path, std::size_t limit);

    // A new file for writing: created exclusively, without following a link, closed on exec,
    // mode 0600. Throws SystemFileError (fileWriteUnknown) when it cannot be created, above all
    // when something is already at the path.
    static platform::FileDescriptor createOwned(const std::filesystem::path& path);

private:
    std::filesystem::path runs_;
};

} // namespace corvane
