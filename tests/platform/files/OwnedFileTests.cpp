/*
 * Checks reading, writing, appending, creating and opening of files that must be regular and
 * belong to a given user. The refusal tests run one shared list of operations against planted
 * entries and compare the folder before and after, so a refusal that still leaves a trace is
 * caught. The other tests take one operation each and check its size limits, its file modes under
 * different umasks, and what is left when a write fails half way. Results are read with the plain
 * helpers, not with the code under test, except where reading is itself the subject.
 */
#include "platform/files/DescriptorIO.hpp"
#include "platform/files/OwnedFile.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/ScopedFileSizeLimit.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace corvane::platform::ownedFileTests {
namespace {

using Reason = FileError::Reason;
using corvane::testing::ScopedFileSizeLimit;
using corvane::testing::TemporaryDirectory;
using namespace corvane::platform::testing;

// A call under test that needs nothing but a path, with the name shown when it fails.
struct Operation {
    const char* name;
    std::function<void(const std::filesystem::path&)> run;
};

// A mode to ask for and the umask in force while the file is created.
struct CreationCase {
    mode_t mode;
    mode_t umask;
};

// The refusal tests loop over this list, so an operation added here is checked against every
// planted entry and against a foreign owner. The last one passes O_CREAT, which must not create
// the target of a dangling link.
const std::vector<Operation>& everyOperation() {
    static const std::vector<Operation> operations{
        {"read", [](const auto& path) { (void)readOwnedFile(path, 1024); }},
        {"write", [](const auto& path) { writeOwnedFileAtomically(path, "new"); }},
        {"append", [](const auto& path) { appendOwnedLine(path, "new"); }},
        {"open", [](const auto& path) { (void)openOwnedFile(path); }},
        {"open for writing",
         [](const auto& path) { (void)openOwnedFile(path, {.flags = O_RDWR | O_CREAT}); }},
    };
    return operations;
}

// Something other than an owned regular file planted at folder/"entry"; "target" is the file or
// folder a link points to.
struct HostileEntry {
    const char* name;
    std::function<void(const std::filesystem::path& folder)> plant;
    Reason expected;
};

TEST(OwnedFileTest, EveryOperationRefusesWhatIsNotARegularFileAndLeavesItAlone) {
    // The link's target exists in the first case and is missing in the second, so both reading
    // through a link and creating through it would show. The FIFO is there because a plain open
    // for reading waits for a writer and would hang the test.
    const std::vector<HostileEntry> entries{
        {"link to a file",
         [](const auto& folder) {
             writeFile(folder / "target", "secret");
             std::filesystem::create_symlink("target", folder / "entry");
         },
         Reason::symbolicLink},
        {"dangling link",
         [](const auto& folder) { std::filesystem::create_symlink("target", folder / "entry"); },
         Reason::symbolicLink},
        {"folder", [](const auto& folder) { std::filesystem::create_directory(folder / "entry"); },
         Reason::notRegularFile},
        {"FIFO", [](const auto& folder) { ASSERT_EQ(::mkfifo((folder / "entry").c_str(), 0600), 0); },
         Reason::notRegularFile},
    };
    for (const HostileEntry& entry : entries) {
        for (const Operation& operation : everyOperation()) {
            SCOPED_TRACE(std::string(operation.name) + " of a " + entry.name);
            TemporaryDirectory folder;
            entry.plant(folder.path());
            // The names are compared as well as the content, so a temporary file left behind or a
            // target newly created is noticed.
            const auto before = entriesIn(folder.path());
            // Where nothing is planted as "target" this is "", and it must still be "" afterwards.
            const std::string targetBefore = contentOf(folder / "target");

            EXPECT_EQ(refusalOf([&] { operation.run(folder / "entry"); }), entry.expected);
            EXPECT_EQ(entriesIn(folder.path()), before);
            EXPECT_EQ(contentOf(folder / "target"), targetBefore);
        }
    }
}

// The file is regular and its content readable to root, so the owner is the only ground for
// refusal.
TEST(OwnedFileTest, EveryOperationRefusesAFileOfAnotherUser) {
    if (!runningAsRoot())
        GTEST_SKIP() << "only root can give a file to another user";
    for (const Operation& operation : everyOperation()) {
        SCOPED_TRACE(operation.name);
        TemporaryDirectory folder;
        writeFile(folder / "file", "theirs");
        ASSERT_EQ(::chown((folder / "file").c_str(), otherUser, otherUser), 0);

        EXPECT_EQ(refusalOf([&] { operation.run(folder / "file"); }), Reason::wrongOwner);
        EXPECT_EQ(contentOf(folder / "file"), "theirs");
    }
}

// Needs no root: the file belongs to the current user, and the calls are told to expect the next
// user ID.
TEST(OwnedFileTest, EveryOperationChecksTheOwnerItIsGiven) {
    TemporaryDirectory folder;
    writeFile(folder / "file", "mine");
    const OwnedWriteOptions someoneElse{.owner = currentUserID() + 1};

    EXPECT_EQ(refusalOf([&] { (void)readOwnedFile(folder / "file", 10, someoneElse.owner); }),
              Reason::wrongOwner);
    EXPECT_EQ(refusalOf([&] { writeOwnedFileAtomically(folder / "file", "new", someoneElse); }),
              Reason::wrongOwner);
    EXPECT_EQ(refusalOf([&] { appendOwnedLine(folder / "file", "new", someoneElse); }), Reason::wrongOwner);
    EXPECT_EQ(refusalOf([&] { (void)openOwnedFile(folder / "file", {.owner = someoneElse.owner}); }),
              Reason::wrongOwner);
    EXPECT_EQ(contentOf(folder / "file"), "mine");
}

TEST(OpenOwnedFileTest, OpensAFileWithinItsSizeAndTellsItsStatus) {
    TemporaryDirectory folder;
    writeFile(folder / "five", "12345");

    // The limit is inclusive: five bytes pass with 5 and are refused with 4.
    const std::optional<OpenedOwnedFile> opened = openOwnedFile(folder / "five", {.maximumSize = 5});
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->status.st_size, 5);
    // The content comes from the descriptor that was handed back, which must still stand at the
    // start of the file.
    EXPECT_EQ(readAtMost(opened->file, 10, folder / "five"), "12345");
    EXPECT_EQ(refusalOf([&] { (void)openOwnedFile(folder / "five", {.maximumSize = 4}); }), Reason::tooLarge);
    // A missing file is an empty result and no error, as long as O_CREAT is not given.
    EXPECT_EQ(openOwnedFile(folder / "missing"), std::nullopt);

    // Asked to create, a missing file is made with the mode given, whatever the umask allows.
    const ScopedUmask scopedUmask(0);
    const std::optional<OpenedOwnedFile> created =
        openOwnedFile(folder / "new", {.flags = O_RDWR | O_CREAT, .mode = 0600});
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->status.st_size, 0);
    EXPECT_EQ(modeOf(folder / "new"), 0600u);
}

TEST(CreateOwnedFileTest, CreatesANewFileWithExactlyItsModeAndNeverTakesAnExistingEntry) {
    for (const auto [mode, umask] :
         {CreationCase{0600, 0022}, CreationCase{0600, 0277}, CreationCase{0640, 0}}) {
        SCOPED_TRACE(::testing::Message() << std::oct << "mode " << mode << ", umask " << umask);
        TemporaryDirectory folder;
        {
            // A umask of 0277 would cut 0600 down to 0400, so the mode given at creation is not
            // enough and has to be set on the open file. With 0640 and a umask of 0 the mode must
            // not grow either.
            const ScopedUmask scopedUmask(umask);
            const FileDescriptor file = createOwnedFile(folder / "log", mode);
            writeAll(file, "written", folder / "log");
        }
        // The inner block has closed the file and restored the umask by now.
        EXPECT_EQ(contentOf(folder / "log"), "written");
        EXPECT_EQ(modeOf(folder / "log"), mode);
    }

    TemporaryDirectory folder;
    writeFile(folder / "file", "old");
    writeFile(folder / "target", "secret");
    std::filesystem::create_symlink("target", folder / "link");
    std::filesystem::create_symlink("nowhere", folder / "dangling");
    // The dangling link counts as an existing entry too, although a lookup through it finds
    // nothing.
    for (const char* name : {"file", "link", "dangling"}) {
        SCOPED_TRACE(name);
        try {
            (void)createOwnedFile(folder / name);
            ADD_FAILURE() << "an existing entry was taken";
        } catch (const FileError& error) {
            // The error code is checked, which refusalOf does not give; it tells "already there"
            // from other failures.
            EXPECT_EQ(error.code(), std::errc::file_exists);
        }
    }
    EXPECT_EQ(contentOf(folder / "file"), "old");
    EXPECT_EQ(contentOf(folder / "target"), "secret");
    // No "nowhere" may appear, which would mean that the dangling link had been followed.
    EXPECT_EQ(entriesIn(folder.path()), (std::set<std::string>{"file", "target", "link", "dangling"}));
}

TEST(ReadOwnedFileTest, GivesNothingWhenNoFileIsThere) {
    TemporaryDirectory folder;
    EXPECT_EQ(readOwnedFile(folder / "missing", 10), std::nullopt);
    // A missing folder on the way counts as a missing file here, while writing to such a path is
    // an error.
    EXPECT_EQ(readOwnedFile(folder / "missing" / "deeper", 10), std::nullopt);
}

TEST(ReadOwnedFileTest, ReadsUpToExactlyTheLimit) {
    TemporaryDirectory folder;
    writeFile(folder / "five", "12345");
    writeFile(folder / "empty", "");

    EXPECT_EQ(readOwnedFile(folder / "five", 5), "12345");
    EXPECT_EQ(refusalOf([&] { (void)readOwnedFile(folder / "five", 4); }), Reason::tooLarge);
    // An empty file gives an empty text, which differs from the empty result for a missing file,
    // and it fits even a limit of 0.
    EXPECT_EQ(readOwnedFile(folder / "empty", 0), "");
}

TEST(ReadOwnedFileTest, HoldsTheContentToTheLimitWhenTheFileSizeUnderstatesIt) {
    // Files under /proc report a size of zero yet have content, like a file that grows between
    // the size check and the read.
    const std::filesystem::path status = "/proc/self/status";
    const std::optional<std::string> whole = readOwnedFile(status, 1 << 20);
    ASSERT_TRUE(whole.has_value());
    // Makes sure that the content really exceeds the limit of 16 used next.
    ASSERT_GT(whole->size(), 16u);
    EXPECT_EQ(refusalOf([&] { (void)readOwnedFile(status, 16); }), Reason::tooLarge);
}

TEST(WriteOwnedFileAtomicallyTest, CreatesTheFileWithExactlyTheModeWhateverTheUmask) {
    // Each mask but 0022 would take bits away: 0600 under 0277 leaves 0400, and 0755 under 0077
    // leaves 0700.
    for (const auto [mode, umask] : {CreationCase{0600, 0022}, CreationCase{0600, 0277},
                                     CreationCase{0755, 0077}, CreationCase{0644, 0022}}) {
        SCOPED_TRACE(::testing::Message() << std::oct << "mode " << mode << ", umask " << umask);
        TemporaryDirectory folder;
        {
            const ScopedUmask scopedUmask(umask);
            writeOwnedFileAtomically(folder / "file", "content", {.mode = mode});
        }
        EXPECT_EQ(contentOf(folder / "file"), "content");
        EXPECT_EQ(modeOf(folder / "file"), mode);
        // The content goes through a temporary file in the same folder, which must be gone once
        // the write is done.
        EXPECT_EQ(entriesIn(folder.path()), std::set<std::string>{"file"});
    }
}

TEST(WriteOwnedFileAtomicallyTest, ReplacesTheWholeContent) {
    TemporaryDirectory folder;
    writeOwnedFileAtomically(folder / "file", "a longer first content");
    // The second content has 6 bytes and the first 22, so writing over the old file in place
    // without cutting it would leave a tail.
    writeOwnedFileAtomically(folder / "file", "second");

    EXPECT_EQ(readOwnedFile(folder / "file", 100), "second");
    // Without options the mode is 0600.
    EXPECT_EQ(modeOf(folder / "file"), 0600u);
    EXPECT_EQ(entriesIn(folder.path()), std::set<std::string>{"file"});
}

TEST(WriteOwnedFileAtomicallyTest, FailureLeavesTheOldContentAndNoTemporaryFile) {
    TemporaryDirectory folder;
    writeFile(folder / "file", "old");

    // The text has 8 bytes, one over the limit, and is refused for its size.
    EXPECT_EQ(refusalOf([&] { writeOwnedFileAtomically(folder / "file", "too long", {.maximumSize = 7}); }),
              Reason::tooLarge);
    {
        // The temporary file exists by the time the write fails.
        const ScopedFileSizeLimit limit(4);
        // The text has 22 bytes and only 4 can be written, so the failure comes from the system
        // and is reported as io, not as tooLarge.
        EXPECT_EQ(refusalOf([&] { writeOwnedFileAtomically(folder / "file", "longer than four bytes"); }),
                  Reason::io);
    }
    // The old file is replaced only after the new content is complete, so a failed write never
    // touches it.
    EXPECT_EQ(contentOf(folder / "file"), "old");
    EXPECT_EQ(entriesIn(folder.path()), std::set<std::string>{"file"});
}

// The option makes the link itself the thing replaced; without it the write is refused with
// symbolicLink, as the shared list of operations shows.
TEST(WriteOwnedFileAtomicallyTest, ReplacesALinkItselfOnlyWhenAskedTo) {
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        TemporaryDirectory folder;
        if (!dangling)
            writeFile(folder / "target", "secret");
        std::filesystem::create_symlink("target", folder / "entry");

        writeOwnedFileAtomically(folder / "entry", "new", {.replacesSymbolicLink = true});
        EXPECT_FALSE(std::filesystem::is_symlink(folder / "entry"));
        EXPECT_EQ(contentOf(folder / "entry"), "new");
        EXPECT_EQ(modeOf(folder / "entry"), 0600u);
        // A target that was there stays, and one that was missing is not created.
        EXPECT_EQ(std::filesystem::exists(folder / "target"), !dangling);
        if (!dangling) {
            EXPECT_EQ(contentOf(folder / "target"), "secret");
        }
    }
}

TEST(WriteOwnedFileAtomicallyTest, FailsWhenTheFolderIsMissing) {
    TemporaryDirectory folder;
    // The folder is not created on the way: the write fails and the test folder stays empty.
    EXPECT_EQ(refusalOf([&] { writeOwnedFileAtomically(folder / "missing" / "file", "x"); }), Reason::io);
    EXPECT_TRUE(entriesIn(folder.path()).empty());
}

// Unlike an atomic write, publishing refuses any entry that already has the name, whether file or
// link, and keeps what is there.
TEST(PublishNewOwnedFileTest, CreatesTheFileOnceAndNeverReplacesAnEntry) {
    TemporaryDirectory folder;
    publishNewOwnedFile(folder / "backup", "first");
    EXPECT_EQ(contentOf(folder / "backup"), "first");
    EXPECT_EQ(modeOf(folder / "backup"), 0600u);

    std::filesystem::create_symlink("target", folder / "link");
    for (const char* name : {"backup", "link"}) {
        SCOPED_TRACE(name);
        try {
            publishNewOwnedFile(folder / name, "second");
            ADD_FAILURE() << "an existing entry was replaced";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), std::errc::file_exists);
        }
    }
    EXPECT_EQ(contentOf(folder / "backup"), "first");
    // The link points to a file that does not exist; writing through it would have created that
    // file.
    EXPECT_FALSE(std::filesystem::exists(folder / "target"));
    EXPECT_EQ(entriesIn(folder.path()), (std::set<std::string>{"backup", "link"}));
}

// The name must not appear with partial content: it would look like a finished file and, as
// existing entries are never replaced, block every later attempt.
TEST(PublishNewOwnedFileTest, AFailurePartWayLeavesNoEntryAtAll) {
    TemporaryDirectory folder;
    {
        const ScopedFileSizeLimit limit(4);
        EXPECT_EQ(refusalOf([&] { publishNewOwnedFile(folder / "backup", "longer than four bytes"); }),
                  Reason::io);
    }
    EXPECT_TRUE(entriesIn(folder.path()).empty());
}

// A line feed is added only where the line lacks one, so "one" gains it and "two\n" does not get a
// second.
TEST(AppendOwnedLineTest, EachCallAddsOneLine) {
    TemporaryDirectory folder;
    appendOwnedLine(folder / "journal", "one");
    appendOwnedLine(folder / "journal", "two\n");

    EXPECT_EQ(contentOf(folder / "journal"), "one\ntwo\n");
    EXPECT_EQ(modeOf(folder / "journal"), 0600u);
}

TEST(AppendOwnedLineTest, OnAFreshLineStartsAfterALineFeedOnlyWhereTheFileEndsPartWayThroughALine) {
    struct Case {
        const char* before; // nullptr: no file
        const char* after;
    };
    // Only the two "torn" cases gain a line feed in front. A missing file, an empty one and one
    // ending in a line feed already stand at the start of a line.
    for (const Case& example : {Case{nullptr, "new\n"}, Case{"", "new\n"}, Case{"whole\n", "whole\nnew\n"},
                                Case{"torn", "torn\nnew\n"}, Case{"a\ntorn", "a\ntorn\nnew\n"}}) {
        TemporaryDirectory folder;
        if (example.before)
            writeFile(folder / "journal", example.before);
        appendOwnedLine(folder / "journal", "new", {.appendsOnFreshLine = true});
        EXPECT_EQ(contentOf(folder / "journal"), example.after) << (example.before ? example.before : "none");
    }

    // The leading line feed counts against the limit; without the option the bytes go on where
    // the file ends.
    TemporaryDirectory folder;
    writeFile(folder / "journal", "torn");
    EXPECT_EQ(refusalOf([&] {
                  // "1234" and its own line feed make exactly 5 bytes; the line feed in front
                  // makes it 6 and over the limit.
                  appendOwnedLine(folder / "journal", "1234", {.maximumSize = 5, .appendsOnFreshLine = true});
              }),
              Reason::tooLarge);
    appendOwnedLine(folder / "journal", "new");
    EXPECT_EQ(contentOf(folder / "journal"), "tornnew\n");
}

// The line feed added at the end counts: "1234" takes 5 bytes and fits, "12345" takes 6 and is
// refused before anything is written.
TEST(AppendOwnedLineTest, RefusesALineOverTheLimitWithoutWriting) {
    TemporaryDirectory folder;
    appendOwnedLine(folder / "journal", "1234", {.maximumSize = 5});

    EXPECT_EQ(refusalOf([&] { appendOwnedLine(folder / "journal", "12345", {.maximumSize = 5}); }),
              Reason::tooLarge);
    EXPECT_EQ(contentOf(folder / "journal"), "1234\n");
}

TEST(AppendOwnedLineTest, AnAppendThatFailsPartWayLeavesTheFileAsItWas) {
    TemporaryDirectory folder;
    appendOwnedLine(folder / "journal", "one");
    {
        // The file may grow to 8 bytes: the next line fits only in part.
        const ScopedFileSizeLimit limit(8);
        // The file holds 4 bytes, so 4 more go in before the write fails. They have to be cut off
        // again, or the next line would be joined to the fragment.
        EXPECT_EQ(refusalOf([&] { appendOwnedLine(folder / "journal", "a longer line"); }), Reason::io);
    }
    EXPECT_EQ(contentOf(folder / "journal"), "one\n");
    // The next append shows that the file ends on a whole line; it fills the file to 8 bytes.
    appendOwnedLine(folder / "journal", "two");
    EXPECT_EQ(contentOf(folder / "journal"), "one\ntwo\n");
}

// A leftover is a regular file named with a dot, the name of the file, a dot, up to 16 hexadecimal
// digits and ".tmp". The look-alikes each break one part of this: no digits, an empty name,
// letters such as XYZ, 17 digits, or no dot in front.
TEST(RemoveInterruptedAtomicWritesTest, RemovesTheTemporaryFilesOfEveryFileBeneathAndNothingElse) {
    TemporaryDirectory folder;
    std::filesystem::create_directories(folder / "cursor");
    // What interrupted rewrites leave: a temporary file beside each of several files.
    const std::vector<std::filesystem::path> leftovers{folder / ".activity.jsonl.1f2e3d4c5b6a7980.tmp",
                                                       folder / ".defaults.json.a.tmp",
                                                       folder / "cursor" / ".registry.json.00ff.tmp"};
    // Names that only look alike, a folder and a link, none written by an atomic write.
    const std::vector<std::filesystem::path> others{folder / "activity.jsonl",
                                                    folder / ".activity.jsonl.tmp",
                                                    folder / "..ab.tmp",
                                                    folder / ".activity.jsonl.XYZ.tmp",
                                                    folder / ".a.12345678901234567.tmp",
                                                    folder / "cursor" / "notes.tmp"};
    for (const auto& path : leftovers)
        writeFile(path, "cut off");
    for (const auto& path : others)
        writeFile(path, "kept");
    // This name and that of the link below fit the pattern, so only the kind of entry keeps them
    // from being removed.
    std::filesystem::create_directory(folder / ".folder.ab.tmp");
    writeFile(folder / "target", "kept");
    std::filesystem::create_symlink(folder / "target", folder / ".link.ab.tmp");

    // The number returned counts the files removed, including the one in the inner folder.
    EXPECT_EQ(removeInterruptedAtomicWritesBeneath(folder.path()), leftovers.size());
    for (const auto& path : leftovers)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const auto& path : others)
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::is_directory(folder / ".folder.ab.tmp"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / ".link.ab.tmp"));
    EXPECT_EQ(contentOf(folder / "target"), "kept");
    // A missing folder means that there is nothing to clean up and is no error.
    EXPECT_EQ(removeInterruptedAtomicWritesBeneath(folder / "missing"), 0u);
}

} // namespace
} // namespace corvane::platform::ownedFileTests
