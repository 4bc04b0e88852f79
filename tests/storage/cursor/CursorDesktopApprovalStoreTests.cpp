/*
 * Checks how approval records, pending requests, qualifications and captures are kept on disk.
 * Each test makes its own temporary folder, writes through the store and compares what the store
 * reads back. Where a call must be refused, the folder tree is taken before and after to show that
 * nothing was changed. The current time is handed to save(), so expiry does not depend on the
 * clock.
 */
#include "storage/OwnedSnapshotFileImpl.hpp"
#include "storage/cursor/CursorDesktopApprovalStore.hpp"
#include "tests/storage/StorageSamples.hpp"
#include "tests/storage/StoreTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace corvane::cursorDesktopApprovalStoreTests {
namespace {

namespace fs = std::filesystem;
using State = CursorDesktopApprovalRecord::State;
using samples::approvalRecord;
using samples::uuid;
using testing::contentOf;
using testing::failureOf;
using testing::treeOf;

// In seconds: 7 days of 86400.
constexpr double week = 604800;
// A fixed moment from which the ages of the records below are counted.
const Date now{800'000'000};

// Takes the id unchecked, so that tests can also build captures whose id the store must refuse.
// The other fields are fixed, which makes two captures with the same id compare equal.
CursorDesktopApprovalCapture captureWithID(std::string id) {
    CursorDesktopApprovalCapture capture;
    capture.id = std::move(id);
    capture.date = Date{7};
    capture.cursorVersion = "3.30.8";
    capture.result = "No pending shell card";
    capture.windowCount = 1;
    capture.nodeCount = 12;
    capture.complete = true;
    return capture;
}

TEST(CursorDesktopApprovalStore, SaveDropsPressedRecordsAWeekOldAndKeepsTheLast500) {
    testing::TemporaryDirectory folder;
    const CursorDesktopApprovalStore store(folder / "cursor");
    EXPECT_TRUE(store.records().empty());

    // The limit itself counts as expired: a pressed record aged exactly 604800 seconds is dropped,
    // and one aged 604799 is kept.
    const auto weekOld = approvalRecord(1, State::pressed, now.advanced(-week));
    const auto almostWeekOld = approvalRecord(2, State::pressed, now.advanced(-(week - 1)));
    // Age removes pressed records; uncertain and pressing ones stay even after a year.
    const auto uncertainYearOld = approvalRecord(3, State::uncertain, now.advanced(-365 * 86400.0));
    const auto pressingYearOld = approvalRecord(4, State::pressing, now.advanced(-365 * 86400.0));
    // A date after now gives a negative age, which does not count as expired.
    const auto pressedInTheFuture = approvalRecord(5, State::pressed, now.advanced(3600));
    store.save({weekOld, almostWeekOld, uncertainYearOld, pressingYearOld, pressedInTheFuture}, now);
    // The survivors keep the order in which they were passed.
    EXPECT_EQ(store.records(),
              (std::vector{almostWeekOld, uncertainYearOld, pressingYearOld, pressedInTheFuture}));

    // Expired records go before the count is taken: 600 recent ones behind an expired one.
    std::vector<CursorDesktopApprovalRecord> many{weekOld};
    for (unsigned n = 0; n < 600; ++n)
        many.push_back(approvalRecord(100 + n, State::pressed, now));
    // Replaces the earlier list. Of 601 records the expired one goes, and of the other 600 the
    // last 500 stay, which are those numbered 200 to 699.
    store.save(many, now);
    EXPECT_EQ(store.records(), std::vector(many.end() - 500, many.end()));
}

TEST(CursorDesktopApprovalStore, PendingRequestsAndQualificationsKeepToTheirOwnFiles) {
    testing::TemporaryDirectory folder;
    const CursorDesktopApprovalStore store(folder / "cursor");
    EXPECT_TRUE(store.pending().empty());
    EXPECT_EQ(store.qualification(CursorDesktopRequestKind::shell), std::nullopt);
    EXPECT_EQ(store.qualification(CursorDesktopRequestKind::edit), std::nullopt);

    const std::vector pending{samples::pendingCommand(1),
                              samples::pendingCommand(2, CursorDesktopRequestKind::edit)};
    store.savePending(pending);
    EXPECT_EQ(store.pending(), pending);

    const CursorDesktopApprovalQualification edit{"3.30.8", "edit-capture", Date{1},
                                                  CursorDesktopRequestKind::edit};
    const CursorDesktopApprovalQualification shell{"3.30.8", "shell-capture", Date{2},
                                                   CursorDesktopRequestKind::shell};
    // A qualification without a kind goes where the shell one is kept: it replaces the shell entry
    // and leaves the edit entry alone.
    const CursorDesktopApprovalQualification kindless{"3.31.0", "kindless-capture", Date{3}, std::nullopt};
    store.qualify(edit);
    store.qualify(shell);
    // Taken before the kindless write, so the comparison below would notice the edit file being
    // rewritten with other bytes.
    const std::string editFile = contentOf(folder / "cursor" / "desktop-edit-approval-qualification.json");
    store.qualify(kindless);
    EXPECT_EQ(store.qualification(CursorDesktopRequestKind::shell), kindless);
    EXPECT_EQ(store.qualification(CursorDesktopRequestKind::edit), edit);
    EXPECT_EQ(contentOf(folder / "cursor" / "desktop-edit-approval-qualification.json"), editFile);
    EXPECT_TRUE(fs::exists(folder / "cursor" / "desktop-approval-qualification.json"));
}

TEST(CursorDesktopApprovalStore, CapturesAreNamedOnlyByTheirUuid) {
    testing::TemporaryDirectory folder;
    const CursorDesktopApprovalStore store(folder / "cursor");
    const std::string id = uuid(77).lowercaseText();
    // A well-formed id with no file gives nullopt; a malformed one, further down, is an error.
    EXPECT_EQ(store.capture(id), std::nullopt);

    store.writeCapture(captureWithID(id));
    EXPECT_TRUE(fs::is_regular_file(folder / "cursor" / "desktop-approval-captures" / (id + ".json")));
    // Only the owner may list or enter the captures folder.
    EXPECT_EQ(testing::modeOf(folder / "cursor" / "desktop-approval-captures"), 0700u);
    EXPECT_EQ(store.capture(uuid(77).text()), captureWithID(id)) << "an upper-case id finds the capture";

    // Files a faulty store would reach through an id that is not a UUID, each holding a
    // readable capture.
    const auto plant = [&](const fs::path& file) {
        OwnedSnapshotFile<CursorDesktopApprovalCapture>(file).write(captureWithID(id));
    };
    plant(folder / "cursor" / "desktop-approval-captures" / "x.json");
    plant(folder / "cursor" / "registry.json");
    plant(folder / "cursor" / "desktop-approval-captures" / ".json");
    // Taken after the files are planted, so they belong to the expected tree.
    const auto before = treeOf(folder.path());
    // "../registry" and the id followed by "/../../registry" would both lead to registry.json one
    // level up. Cutting the id to 35 characters and adding "g" keeps the length at 36 but ends in
    // a character that is not hexadecimal.
    for (const std::string& refused :
         std::vector<std::string>{"x", "../registry", "", "{" + id + "}", id + "/../../registry",
                                  id.substr(0, 35) + "g", id + " "}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(failureOf([&] { (void)store.capture(refused); }), "invalid: Unknown capture");
        // Writing checks the id inside the capture, so it fails with the same sentence as reading.
        EXPECT_EQ(failureOf([&] { store.writeCapture(captureWithID(refused)); }), "invalid: Unknown capture");
    }
    EXPECT_EQ(treeOf(folder.path()), before);
}

TEST(CursorDesktopApprovalStore, AFileTheSnapshotRulesRefuseFailsItsReadAndEveryWrite) {
    testing::TemporaryDirectory folder;
    const CursorDesktopApprovalStore store(folder / "cursor");
    store.save({approvalRecord(1, State::pressing, now)}, now);
    const fs::path records = folder / "cursor" / "desktop-approvals.json";
    // The file keeps its valid content and only its place is taken by a link, so the errors below
    // come from the link and not from what it holds.
    fs::rename(records, folder / "elsewhere.json");
    fs::create_symlink(folder / "elsewhere.json", records);
    const auto before = treeOf(folder.path());

    EXPECT_EQ(failureOf([&] { (void)store.records(); }), "file error 256");
    // Saving fails even for an empty list, and the unchanged tree shows that neither the link nor
    // its target was replaced.
    EXPECT_EQ(failureOf([&] { store.save({}, now); }), "file error 256");
    EXPECT_EQ(treeOf(folder.path()), before);
}

} // namespace
} // namespace corvane::cursorDesktopApprovalStoreTests
