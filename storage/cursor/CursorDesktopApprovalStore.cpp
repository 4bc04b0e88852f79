/*
 * Maps each kind of approval data to a file under the root and reads or replaces that file as a
 * whole. Nothing is cached in the object, so a read reflects the file as it is at that moment.
 * There is no append: to add a pending command or a record, a caller reads the list, changes it
 * and saves it back entire. Ids and request kinds become paths only in the two private helpers,
 * which readers and writers share.
 */
#include "storage/cursor/CursorDesktopApprovalStore.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/core/Uuid.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"

#include <cstddef>

namespace corvane {
namespace {

constexpr std::string_view pendingName = "desktop-approval-pending.json";
constexpr std::string_view recordsName = "desktop-approvals.json";
constexpr std::string_view shellQualificationName = "desktop-approval-qualification.json";
constexpr std::string_view editQualificationName = "desktop-edit-approval-qualification.json";
constexpr std::string_view capturesFolder = "desktop-approval-captures";

template <class T>
std::vector<T> listIn(const std::filesystem::path& file) {
    // Only an absent snapshot becomes an empty list; a read that throws is not mistaken for one.
    return OwnedSnapshotFile<std::vector<T>>(file).read().value_or(std::vector<T>{});
}

bool expired(const CursorDesktopApprovalRecord& record, Date now) {
    // A pressed record exactly 604800 s old has expired; one dated after `now` has a negative age
    // and stays.
    return record.state == CursorDesktopApprovalRecord::State::pressed &&
           now.secondsSince(record.date) >= CursorDesktopApprovalStore::retention;
}

} // namespace

std::vector<CursorPendingDesktopCommand> CursorDesktopApprovalStore::pending() const {
    return listIn<CursorPendingDesktopCommand>(root_ / pendingName);
}

void CursorDesktopApprovalStore::savePending(const std::vector<CursorPendingDesktopCommand>& commands) const {
    OwnedSnapshotFile<std::vector<CursorPendingDesktopCommand>>(root_ / pendingName).write(commands);
}

std::vector<CursorDesktopApprovalRecord> CursorDesktopApprovalStore::records() const {
    return listIn<CursorDesktopApprovalRecord>(root_ / recordsName);
}

void CursorDesktopApprovalStore::save(std::vector<CursorDesktopApprovalRecord> records, Date now) const {
    // Expiry comes before the cap, so expired records take no places: 510 records with 20 expired
    // leave 490, and nothing more is cut.
    std::erase_if(records, [&](const CursorDesktopApprovalRecord& record) { return expired(record, now); });
    if (records.size() > maximumRecords) {
        // With 512 records left the surplus is 12 and the first 12 go, whatever their state, so
        // callers must keep the newest at the end. The test above keeps the unsigned subtraction
        // from wrapping.
        const auto surplus = static_cast<std::ptrdiff_t>(records.size() - maximumRecords);
        records.erase(records.begin(), records.begin() + surplus);
    }
    OwnedSnapshotFile<std::vector<CursorDesktopApprovalRecord>>(root_ / recordsName).write(records);
}

std::optional<CursorDesktopApprovalQualification>
CursorDesktopApprovalStore::qualification(CursorDesktopRequestKind kind) const {
    return OwnedSnapshotFile<CursorDesktopApprovalQualification>(qualificationFile(kind)).read();
}

void CursorDesktopApprovalStore::qualify(const CursorDesktopApprovalQualification& qualification) const {
    // Replaces the earlier qualification in that file; the edit and shell ones do not overwrite
    // each other.
    OwnedSnapshotFile<CursorDesktopApprovalQualification>(qualificationFile(qualification.kind))
        .write(qualification);
}

void CursorDesktopApprovalStore::writeCapture(const CursorDesktopApprovalCapture& capture) const {
    OwnedSnapshotFile<CursorDesktopApprovalCapture>(captureFile(capture.id)).write(capture);
}

std::optional<CursorDesktopApprovalCapture> CursorDesktopApprovalStore::capture(std::string_view id) const {
    return OwnedSnapshotFile<CursorDesktopApprovalCapture>(captureFile(id)).read();
}

std::filesystem::path CursorDesktopApprovalStore::captureFile(std::string_view id) const {
    const std::optional<Uuid> uuid = Uuid::parse(id);
    if (!uuid)
        throw Refusal::invalid("Unknown capture");
    // Only the parsed identifier's own text reaches the path, never the text that came in.
    return root_ / capturesFolder / (uuid->lowercaseText() + ".json");
}

std::filesystem::path
CursorDesktopApprovalStore::qualificationFile(std::optional<CursorDesktopRequestKind> kind) const {
    // An empty optional compares unequal to edit, so a missing kind selects the shell file.
    return root_ / (kind == CursorDesktopRequestKind::edit ? editQualificationName : shellQualificationName);
}

} // namespace corvane
