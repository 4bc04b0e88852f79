/*
 * Provokes file failures in the stores and checks the error that comes out: its code, its
 * operation, its file and the sentence shown to the user. The first test plants something unusable
 * at a store's path, such as a torn line, a folder or a symbolic link, and then calls the store.
 * The second leaves the paths alone and makes the system refuse the write. Both run tables of
 * cases whose closures do nothing until the loop calls them, so each case meets only the state
 * prepared for it.
 */
#include "domain/core/ErrorDescription.hpp"
#include "domain/core/IoFault.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"
#include "storage/SystemFileError.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "storage/continuation/ContinuationLog.hpp"
#include "storage/continuation/ScheduledContinuationLog.hpp"
#include "storage/paths/AppPaths.hpp"
#include "storage/routing/RoutingJournal.hpp"
#include "storage/work/WorkQueueJournal.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/ScopedFileSizeLimit.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace corvane::storeFileFaultTests {
namespace {

namespace fs = std::filesystem;
using platform::testing::writeFile;

// The sentences are compared in full, curly apostrophes included, so a change of wording in the
// stores has to be repeated here.
const std::string wrongFormat =
    "The file couldn\u2019t be opened because it isn\u2019t in the correct format.";
const std::string cannotSave = "The file couldn\u2019t be saved.";
const std::string noPermission = "The file couldn\u2019t be saved because you don\u2019t have permission.";
// This sentence already holds the whole path, so the cases that expect it have no file name added
// after it.
std::string aLink(const fs::path& file) {
    return "The file \"" + file.string() +
           "\" is a symbolic link, and Corvane never writes through one: put the file itself in its place.";
}

// Each store's fault carries the file it failed on and what it was doing, while the line the
// user is shown (describedWithFile) names a file only where the store names it on the way out, or
// where its sentence tells what the system said of the file, which names it.
TEST(StoreFileFault, CarriesTheFileAndOperationBehindTheSentenceShown) {
    testing::TemporaryDirectory folder;
    const AppPaths paths(folder / "support");
    testing::ManualClock clock{Date{760000000}};
    // One journal object serves several cases although its file is deleted and planted anew
    // between them, so the cases also rely on it looking at the file again at each call.
    const ContinuationJournal journal(paths.continuationJournal(), ::getuid(), "/home/ada/.codex", clock);
    const fs::path snapshot = folder / "native" / "run.json";
    const fs::path elsewhere = folder / "elsewhere";
    const auto aFolder = [](const fs::path& file) {
        return "The file couldn\u2019t be opened: \"" + file.string() + "\" is a folder, not a file.";
    };

    // In each row `plant` prepares the disk and `call` must throw. The expected file is the
    // store's own path and never the target of a link. The closures hold references to the locals
    // above, which therefore have to outlive the loop.
    const struct {
        const char* name;
        std::function<void()> plant;
        std::function<void()> call;
        FileErrorCode code;
        IoOperation operation;
        fs::path file;
        std::string shown;
    } cases[] = {
        {"a torn last line in the older schedule log",
         [&] { writeFile(paths.scheduledContinuationLog(), R"({"id":)"); },
         [&] { (void)ScheduledContinuationLog(paths.scheduledContinuationLog()).all(); },
         FileErrorCode::fileReadCorruptFile, IoOperation::read, paths.scheduledContinuationLog(),
         wrongFormat},
        {"a folder in place of the older attempt log",
         [&] { fs::create_directories(paths.continuationLog()); },
         [&] { (void)ContinuationLog(paths.continuationLog()).all(); }, FileErrorCode::fileReadUnknown,
         IoOperation::read, paths.continuationLog(), aFolder(paths.continuationLog())},
        {"the journal's import of a damaged older log names that log and that it was being imported",
         [&] { writeFile(paths.scheduledContinuationLog(), R"({"id":)"); },
         [&] { journal.migrate(paths, {.codexHome = "/home/ada/.codex"}); },
         FileErrorCode::fileReadCorruptFile, IoOperation::read, paths.scheduledContinuationLog(),
         wrongFormat + " (continuation-scheduled.jsonl, the legacy log being imported)"},
        {"the import of an older log that is a folder, named by the sentence, says it was being imported",
         [&] { fs::create_directories(paths.continuationLog()); },
         [&] { journal.migrate(paths, {.codexHome = "/home/ada/.codex"}); }, FileErrorCode::fileReadUnknown,
         IoOperation::read, paths.continuationLog(),
         aFolder(paths.continuationLog()) + " (the legacy log being imported)"},
        {"a folder in place of the journal, named once, by the sentence",
         [&] { fs::create_directories(paths.continuationJournal()); },
         [&] { journal.configure({.codexHome = "/home/ada/.codex"}); }, FileErrorCode::fileReadUnknown,
         IoOperation::read, paths.continuationJournal(), aFolder(paths.continuationJournal())},
        {"a snapshot reached through a symbolic link",
         [&] {
             // The target exists and can be read, so the expected fault is about the link itself
             // and not about a missing file.
             writeFile(elsewhere, "{}");
             fs::create_directories(snapshot.parent_path());
             fs::create_symlink(elsewhere, snapshot);
         },
         [&] { (void)OwnedSnapshotFile<std::string>(snapshot).read(); }, FileErrorCode::fileReadUnknown,
         IoOperation::read, snapshot, aLink(snapshot)},
        {"the journal replaced by a link to something that is no journal, named once, by the sentence",
         [&] {
             // The target's text is no journal record, yet the expected sentence is the one about
             // the link and not wrongFormat: the user learns of the link first.
             writeFile(elsewhere, "hello\n");
             fs::create_symlink(elsewhere, paths.continuationJournal());
         },
         [&] { (void)journal.records(); }, FileErrorCode::fileReadUnknown, IoOperation::read,
         paths.continuationJournal(), aLink(paths.continuationJournal())},
        {"the journal replaced by a link to a journal, which is read but never written through",
         [&] {
             // An empty target reads as a journal without records, so the call gets past reading
             // and stops at the write. That is why this row expects the write code and operation,
             // where the row above expects those of a read.
             writeFile(elsewhere, "");
             fs::create_symlink(elsewhere, paths.continuationJournal());
         },
         [&] { journal.configure({.codexHome = "/home/ada/.codex"}); }, FileErrorCode::fileWriteUnknown,
         IoOperation::write, paths.continuationJournal(), aLink(paths.continuationJournal())},
        {"a snapshot whose folder is a symbolic link",
         [&] {
             // Here the link is the parent folder and the snapshot itself does not exist. The
             // expected sentence speaks of permission and names no file, but the error still
             // carries the snapshot's path.
             fs::create_directories(elsewhere);
             fs::create_symlink(elsewhere, snapshot.parent_path());
         },
         [&] { OwnedSnapshotFile<std::string>(snapshot).write("x"); }, FileErrorCode::fileWriteNoPermission,
         IoOperation::write, snapshot, noPermission},
        {"a folder in place of the older attempt log to append to",
         [&] { fs::create_directories(paths.scheduledContinuationLog()); },
         [&] {
             // The entry itself is complete, so the folder standing at the log's path is what
             // makes the append fail. Unlike the read of such a folder, the sentence expected here
             // gives no cause.
             ScheduledContinuationLog(paths.scheduledContinuationLog())
                 .append({.id = *Uuid::parse("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01"),
                          .date = Date{760000000},
                          .thread = "thread",
                          .message = "Please continue.",
                          .kind = scheduledContinuationKind::Armed{},
                          .chat = std::nullopt,
                          .resetsAt = std::nullopt,
                          .sendAt = std::nullopt,
                          .failedAt = std::nullopt});
         },
         FileErrorCode::fileWriteUnknown, IoOperation::write, paths.scheduledContinuationLog(), cannotSave},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Cases reuse the same paths with different kinds of entry: the schedule log is a file in
        // the first row and a folder in the last. Without the wipe a later `plant` would meet what
        // an earlier one left. Links are removed without touching their targets. The root has to
        // be made again because plants write files straight into it.
        fs::remove_all(folder.path());
        fs::create_directories(paths.root());
        testCase.plant();
        try {
            testCase.call();
            ADD_FAILURE() << "nothing was thrown";
        } catch (const SystemFileError& error) {
            // An exception of another type is not caught here. It leaves the loop, and the test
            // framework reports it as a failure of the whole test.
            EXPECT_EQ(error.code(), testCase.code);
            EXPECT_EQ(error.operation(), testCase.operation);
            // This has to be an assertion that stops the test, since the next line dereferences
            // the pointer.
            ASSERT_NE(error.file(), nullptr);
            EXPECT_EQ(*error.file(), testCase.file);
            // The root is passed so that an added name can be short: the damaged schedule log
            // appears as "continuation-scheduled.jsonl", without its folders.
            EXPECT_EQ(describedWithFile(error, paths.root()), testCase.shown);
        }
    }
}

// A write that the system refuses: each journal's fault says what the system said of its file,
// here that the process may make no file larger than it is.
TEST(StoreFileFault, AJournalWriteTheSystemRefusesSaysWhatTheSystemSaid) {
    testing::TemporaryDirectory folder;
    testing::ManualClock clock{Date{760000000}};
    const fs::path continuation = folder / "continuation-v3.jsonl";
    const fs::path queue = folder / "work-queue.jsonl";
    const fs::path routing = folder / "routing.json";
    const std::string codexHome = "/home/ada/.codex";
    // Each store is constructed inside its closure, so whatever its constructor does also happens
    // under the size limit.
    const struct {
        const char* name;
        fs::path file;
        std::function<void()> write;
    } cases[] = {
        {"the continuation journal's append", continuation,
         [&] {
             ContinuationJournal(continuation, ::getuid(), codexHome, clock)
                 .configure({.codexHome = codexHome});
         }},
        {"the work queue journal's append", queue,
         [&] { WorkQueueJournal(queue, ::getuid(), codexHome).save(WorkQueueSnapshot{}); }},
        {"the account journal's rewrite", routing,
         [&] { RoutingJournal(routing, ::getuid()).save(RoutingSnapshot{}); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        try {
            // With a limit of 0 bytes no regular file can grow, so the first byte written is
            // refused. The limit object lives inside the try block: unwinding destroys it before
            // the handler runs, and the checks and their output work under the normal limit again.
            const testing::ScopedFileSizeLimit noRoom(0);
            testCase.write();
            ADD_FAILURE() << "nothing was thrown";
        } catch (const SystemFileError& error) {
            EXPECT_EQ(error.code(), FileErrorCode::fileWriteUnknown);
            ASSERT_NE(error.file(), nullptr);
            EXPECT_EQ(*error.file(), testCase.file);
            // The system's own words, "File too large", follow the quoted path. As the sentence
            // names the file, no name is added at the end.
            EXPECT_EQ(describedWithFile(error, folder.path()),
                      "The file couldn\u2019t be saved: Could not write \"" + testCase.file.string() +
                          "\": File too large.");
        }
    }
}

} // namespace
} // namespace corvane::storeFileFaultTests
