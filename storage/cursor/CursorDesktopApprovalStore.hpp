#pragma once

#include "domain/core/Date.hpp"
#include "domain/cursor/CursorDesktopApprovalCapture.hpp"
#include "domain/cursor/CursorDesktopApprovalQualification.hpp"
#include "domain/cursor/CursorDesktopApprovalRecord.hpp"
#include "domain/cursor/CursorDesktopRequestKind.hpp"
#include "domain/cursor/CursorPendingDesktopCommand.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

// What the Cursor desktop approval source keeps across restarts, as owned snapshot files in one
// folder: the pending hook requests, the journal of Run presses, one qualification per request
// kind and the diagnostic captures, one file each.
//
// Every operation reads or writes its file afresh and blocks; errors of the files are those of
// OwnedSnapshotFile, passed on unchanged, so a foreign, oversized, linked or damaged file fails
// its read and every later write of it.
class CursorDesktopApprovalStore {
public:
    // A pressed record this old or older leaves the journal on the next save.
    static constexpr double retention = 604800; // seconds: 7 days
    // The journal keeps at most this many records, the latest in list order.
    static constexpr std::size_t maximumRecords = 500;

    explicit CursorDesktopApprovalStore(std::filesystem::path root)
        : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // The pending requests; empty when none were saved.
    std::vector<CursorPendingDesktopCommand> pending() const;
    void savePending(const std::vector<CursorPendingDesktopCommand>& commands) const;

    // The journal of presses; empty when none was saved.
    std::vector<CursorDesktopApprovalRecord> records() const;
    // Replaces the journal with the records, less the pressed ones at least `retention` old at
    // `now` (records still pressing or uncertain stay at any age), and then only the last
    // `maximumRecords` of them.
    void save(std::vector<CursorDesktopApprovalRecord> records, Date now) const;

    // The qualification of a kind of request, when one was stored.
    std::optional<CursorDesktopApprovalQualification> qualification(CursorDesktopRequestKind kind) const;
    // Stores the qualification in the file of its kind; one without a kind counts as shell.
    void qualify(const CursorDesktopApprovalQualification& qualification) const;

    // Stores the capture under its id, or refuses an id that is not a UUID with "Unknown capture"
    // (Refusal, invalid) before any path is formed.
    void writeCapture(const CursorDesktopApprovalCapture& capture) const;
    // The capture stored under the id (a UUID in either case), or nothing when none was. An id
    // that is not a UUID is refused with "Unknown capture" and no file is looked at: ids arrive
    // from the control socket and must never name a path of their own.
    std::optional<CursorDesktopApprovalCapture> capture(std::string_view id) const;

private:
    std::filesystem::path captureFile(std::string_view id) const;
    std::filesystem::path qualificationFile(std::optional<CursorDesktopRequestKind> kind) const;

    std::filesystem::path root_;
};

} // namespace corvane
