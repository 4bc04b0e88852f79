/*
 * Checks a store that keeps one value in a JSON record together with a format version and the user
 * id of its owner. Most tests are tables of cases run by expectOutcomes, which plants files in a
 * fresh folder, reads, then writes, and turns each result or error into a short text to compare.
 * It also compares the whole folder before and after, since neither a read nor a refused write may
 * change anything. Reading and writing apply the same checks to a file already in place.
 */
#include "domain/core/Date.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/crypto/Sha256.hpp"
#include "domain/json/JsonError.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"
#include "storage/SystemFileError.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <span>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::ownedSnapshotFileTests {
namespace {

namespace fs = std::filesystem;
using platform::testing::contentOf;
using platform::testing::modeOf;
using platform::testing::writeFile;
using Snapshot = OwnedSnapshotFile<std::string>;

constexpr std::size_t sixteenMiB = 16 * 1024 * 1024;

std::string ownerText(std::uint32_t owner = ::getuid()) {
    return std::to_string(owner);
}

// A record as the store writes it, holding a text value.
std::string record(const std::string& value, std::int64_t version = 1, std::uint32_t owner = ::getuid()) {
    // The value goes in unescaped, so it must hold no quotes or backslashes. Version and owner can
    // be set to plant records that the store has to refuse.
    return R"({"version":)" + std::to_string(version) + R"(,"owner":)" + ownerText(owner) + R"(,"value":")" +
           value + R"("})";
}

// A text value whose record is exactly the given number of bytes.
std::string valueFillingRecord(std::size_t bytes) {
    // Each 'x' adds one byte to the record around an empty value. For user id 1000 that record is
    // 37 bytes, so 16 MiB leaves 16777216 - 37 = 16777179. The size asked for must not be below
    // the empty record's, or the subtraction wraps.
    return std::string(bytes - record("").size(), 'x');
}

// Everything below the folder, links not followed: its kind and the digest of its content, or
// its link target.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // Has to come first: is_directory() follows links, so a link to a folder would otherwise
        // be listed as a folder.
        if (entry.is_symlink()) {
            tree[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree[name] = "folder";
        } else {
            // A digest keeps files of 16 MiB out of the map and out of failure messages.
            tree[name] = "file " + sha256Hex(contentOf(entry.path()));
        }
    }
    // Two trees are equal when names, kinds, contents and link targets are. Permissions and times
    // are not part of it.
    return tree;
}

// What a call gave: its value, nothing, or the error it threw.
std::string outcomeOf(const std::function<std::optional<std::string>()>& call) {
    // Errors of other types pass through and fail the test.
    try {
        const auto value = call();
        if (!value)
            return "nothing";
        // Values over 16 characters are given by length alone, so the 16 MiB cases compare and
        // print short texts.
        return value->size() > 16 ? "value of " + std::to_string(value->size()) + " bytes"
                                  : "value " + *value;
    } catch (const SystemFileError& error) {
        return "file error " + std::to_string(static_cast<int>(error.code()));
    } catch (const Refusal& error) {
        return error.what();
    } catch (const json::DecodingError&) {
        return "decoding error";
    }
}

struct SnapshotCase {
    const char* name;
    // Sets up the test folder; the store's file is folder/"store"/"snapshot.json".
    std::function<void(const fs::path& folder)> plant;
    // The expected text from outcomeOf, such as "value old", "nothing" or "file error 256".
    std::string read;
    std::string write; // "written", or the error
    std::string writtenValue = "new";
    bool needsRoot = false;
};

// Runs each case on a fresh folder: a read, then a write, each checked for its outcome and its
// effect on the folder.
void expectOutcomes(std::span<const SnapshotCase> cases) {
    for (const SnapshotCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.needsRoot && ::geteuid() != 0)
            continue; // only root can give a file to another user
        testing::TemporaryDirectory folder;
        testCase.plant(folder.path());
        const Snapshot snapshot(folder / "store" / "snapshot.json");
        // Taken once the case is planted. It is the measure for the read and for a refused write
        // alike.
        const auto before = treeOf(folder.path());

        EXPECT_EQ(outcomeOf([&] { return snapshot.read(); }), testCase.read);
        EXPECT_EQ(treeOf(folder.path()), before) << "reading changed the folder";

        // A write has no result, so success shows as "nothing" and an error as its text.
        const std::string written = outcomeOf([&] {
            snapshot.write(testCase.writtenValue);
            return std::optional<std::string>();
        });
        if (testCase.write == "written") {
            EXPECT_EQ(written, "nothing");
            EXPECT_EQ(snapshot.read(), testCase.writtenValue);
            // Matters for the case with a dangling link: the write must replace the link by a real
            // file.
            EXPECT_FALSE(fs::is_symlink(snapshot.path()));
            EXPECT_EQ(modeOf(snapshot.path()), 0600u);
            // Nothing but the file itself: no temporary file is left beside it.
            EXPECT_EQ(treeOf(snapshot.path().parent_path()).size(), 1u);
        } else {
            EXPECT_EQ(written, testCase.write);
            // Covers the old record too, which must survive a write that fails.
            EXPECT_EQ(treeOf(folder.path()), before) << "a refused write changed the folder";
        }
    }
}

// The first message is for the file itself: its kind, its owner or its size. The second is for a
// record that decodes but has another version or owner id.
const std::string invalid = "Invalid native snapshot ownership or size";
const std::string unsupported = "Unsupported native snapshot";

// Creates the store's folder but not the file, and returns the path where a case puts a file, link
// or folder.
fs::path inStore(const fs::path& folder) {
    fs::create_directory(folder / "store");
    return folder / "store" / "snapshot.json";
}

TEST(OwnedSnapshotFile, ReadsAndWritesOnlyOwnedFilesOfTheCurrentVersion) {
    const SnapshotCase cases[] = {
        {"no file and no folder", [](const fs::path&) {}, "nothing", "written"},
        {"a record", [](const fs::path& folder) { writeFile(inStore(folder), record("old")); }, "value old",
         "written"},
        {"a link to a record",
         [](const fs::path& folder) {
             // The record behind the link is valid, so the link is the one reason for refusing
             // both the read and the write.
             writeFile(folder / "elsewhere.json", record("old"));
             fs::create_symlink(folder / "elsewhere.json", inStore(folder));
         },
         "file error 256", "file error 256"},
        {"a link to nothing",
         [](const fs::path& folder) { fs::create_symlink(folder / "missing.json", inStore(folder)); },
         "nothing", "written"},
        {"a folder reached through a link",
         [](const fs::path& folder) {
             // Here the link is a parent folder. Reading through it works, but writing fails with
             // code 513 and leaves the real folder as it was.
             fs::create_directory(folder / "real");
             writeFile(folder / "real" / "snapshot.json", record("old"));
             fs::create_directory_symlink(folder / "real", folder / "store");
         },
         "value old", "file error 513"},
        {"a folder at the path", [](const fs::path& folder) { fs::create_directory(inStore(folder)); },
         invalid, invalid},
        {"version 2", [](const fs::path& folder) { writeFile(inStore(folder), record("old", 2)); },
         unsupported, unsupported},
        {"another user's id in the record",
         [](const fs::path& folder) { writeFile(inStore(folder), record("old", 1, ::getuid() + 1)); },
         unsupported, unsupported},
        {"an empty file", [](const fs::path& folder) { writeFile(inStore(folder), ""); }, "decoding error",
         "decoding error"},
        {"a file of another user",
         [](const fs::path& folder) {
             // The record names the current user and is valid; what gets it refused is the owner
             // of the file on disk.
             const fs::path file = inStore(folder);
             writeFile(file, record("old"));
             ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
         },
         invalid, invalid, "new", true},
    };
    expectOutcomes(cases);
}

// Tests both sides of the limit, which counts the bytes of the whole encoded record and not of the
// value alone. Reading is checked against the file in place, writing against the new record.
TEST(OwnedSnapshotFile, FilesAndRecordsAreLimitedTo16MiB) {
    const SnapshotCase cases[] = {
        {"a record of exactly 16 MiB",
         [](const fs::path& folder) { writeFile(inStore(folder), record(valueFillingRecord(sixteenMiB))); },
         "value of " + std::to_string(valueFillingRecord(sixteenMiB).size()) + " bytes", "written"},
        {"a file one byte over 16 MiB",
         [](const fs::path& folder) {
             // Well formed in every other way, so one byte too many is what makes it invalid.
             writeFile(inStore(folder), record(valueFillingRecord(sixteenMiB + 1)));
         },
         invalid, invalid},
        {"writing a record of exactly 16 MiB",
         [](const fs::path& folder) { writeFile(inStore(folder), record("old")); }, "value old", "written",
         valueFillingRecord(sixteenMiB)},
        {"writing a record one byte over 16 MiB",
         [](const fs::path& folder) { writeFile(inStore(folder), record("old")); }, "value old",
         "Native snapshot exceeds 16 MiB", valueFillingRecord(sixteenMiB + 1)},
    };
    expectOutcomes(cases);
}

TEST(OwnedSnapshotFile, AFileThatCannotBeLookedAtIsNotTakenForNoFile) {
    // Root is not held back by folder permissions, so the read would succeed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root searches every folder";
    testing::TemporaryDirectory folder;
    const Snapshot snapshot(folder / "store" / "snapshot.json");
    snapshot.write("old");
    // With no access to the folder, the file's existence cannot be determined. The read must
    // report this as an error, because "nothing" would tell a caller that no snapshot was ever
    // stored. The mode is put back afterwards so that the temporary folder can be removed.
    ASSERT_EQ(::chmod((folder / "store").c_str(), 0), 0);
    EXPECT_EQ(outcomeOf([&] { return snapshot.read(); }), "file error 256");
    ::chmod((folder / "store").c_str(), 0700);
}

TEST(OwnedSnapshotFile, WritesACompactRecordInANewPrivateFolder) {
    testing::TemporaryDirectory folder;
    // Neither "a" nor "b" exists yet; the write has to create both, each with access for the owner
    // alone.
    const OwnedSnapshotFile<Date> snapshot(folder / "a" / "b" / "when.json");
    snapshot.write(Date{12.5});
    // Pins the exact bytes: no spaces, keys in the order version, owner, value, and the date as a
    // plain number of seconds.
    EXPECT_EQ(contentOf(snapshot.path()), R"({"version":1,"owner":)" + ownerText() + R"(,"value":12.5})");
    EXPECT_EQ(modeOf(folder / "a"), 0700u);
    EXPECT_EQ(modeOf(folder / "a" / "b"), 0700u);
    EXPECT_EQ(snapshot.read(), Date{12.5});

    // Keys in another order read the same.
    writeFile(snapshot.path(), R"({"value":3,"owner":)" + ownerText() + R"(,"version":1})");
    EXPECT_EQ(snapshot.read(), Date{3});
}

} // namespace
} // namespace corvane::ownedSnapshotFileTests
