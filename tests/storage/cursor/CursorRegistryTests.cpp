/*
 * Checks that a CursorRegistry keeps its state in one JSON file, byte for byte as encoded, and
 * refuses states and files that break its rules. The tests open a registry in a temporary folder,
 * usually save or alter the populated sample state, and compare the failure's text, the file's
 * content or the whole folder tree. Text planted directly on disk bypasses the registry, so load
 * and save can meet content that save itself would refuse to write. An empty failure text means
 * success. A registry carries knowledge from one save to the next, so tests of repeated saves keep
 * one object, while others build a new one to start without it.
 */
#include "domain/json/Codec.hpp"
#include "storage/cursor/CursorRegistry.hpp"
#include "tests/storage/StorageSamples.hpp"
#include "tests/storage/StoreOutcome.hpp"
#include "tests/storage/StoreTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::cursorRegistryTests {
namespace {

namespace fs = std::filesystem;
using samples::cursorDataRoot;
using samples::cursorOwner;
using samples::populatedRegistry;
using testing::contentOf;
using testing::failureOf;
using testing::modeOf;
using testing::treeOf;
using testing::writeFile;

// The limit is inclusive: a file or state of exactly this size is accepted, and one byte more is
// refused.
constexpr std::size_t eightMiB = 8 * 1024 * 1024;
const std::string usageInvalid = "invalid: Cursor usage qualification is invalid";
// Shared by several broken rules, among them a wrong owner, data root or version, so the name of
// the case is what tells them apart.
const std::string ownershipInvalid = "invalid: Cursor observation ownership is invalid";
const std::string fileInvalid = "invalid: Cursor observation file ownership or type is invalid";

// Does not create the "cursor" folder. A save has to do that, and a refused save must leave it
// absent.
CursorRegistry registryIn(const fs::path& folder) {
    return CursorRegistry(folder / "cursor" / "registry.json", cursorOwner, cursorDataRoot);
}

// The registry's file holding exactly the text, with the folder created.
void plant(const CursorRegistry& registry, const std::string& text) {
    fs::create_directories(registry.path().parent_path());
    writeFile(registry.path(), text);
}

// The state's text padded with trailing white space to exactly `bytes` bytes.
std::string paddedTo(const CursorRegistryState& state, std::size_t bytes) {
    // The state's text must be shorter than the size asked for, since resize would otherwise cut
    // it. JSON allows white space after the value, so the padded text still decodes to the same
    // state.
    std::string text = json::encodeText(state);
    text.resize(bytes, ' ');
    return text;
}

TEST(CursorRegistry, NoFileLoadsTheEmptyStateAndASavedStateLoadsBack) {
    testing::TemporaryDirectory folder;
    CursorRegistry registry = registryIn(folder.path());
    EXPECT_EQ(registry.load(), (CursorRegistryState{.owner = cursorOwner, .dataRoot = cursorDataRoot}));

    fs::create_directories(folder / "cursor");
    fs::create_symlink(folder / "missing.json", registry.path());
    EXPECT_EQ(registry.load().sessions.size(), 0u) << "a link to nothing counts as no file";
    // The link has to go before the save, because a save through a linked path is refused.
    fs::remove(registry.path());

    registry.save(populatedRegistry());
    EXPECT_EQ(registry.load(), populatedRegistry());
    EXPECT_EQ(contentOf(registry.path()), json::encodeText(populatedRegistry()))
        << "the raw state, no wrapper";
    // A save that goes through a temporary file must have renamed or removed it by now.
    EXPECT_EQ(platform::testing::entriesIn(folder / "cursor"), std::set<std::string>{"registry.json"})
        << "no temporary file remains";
}

// The registry reuses the text of chats that did not change from one save to the next: after
// every kind of change the file holds exactly the full encoding of the state saved.
TEST(CursorRegistry, EverySaveWritesTheFullEncodingOfItsStateWhateverChangedBefore) {
    using Change = std::function<void(CursorRegistryState&)>;
    const auto chat = [](unsigned n) { return samples::sessionOf(samples::cursorChat(n)); };
    // The steps build on each other: each changes the state that the previous one left, and the
    // same registry saves them all. Their order matters, since the steps that edit the second and
    // third chats rely on the chats added first.
    const struct {
        const char* name;
        Change change;
    } steps[] = {
        {"three more chats",
         [&](auto& s) {
             for (unsigned n : {3U, 4U, 5U})
                 s.record(chat(n));
         }},
        {"nothing", [](auto&) {}},
        {"one chat's turn", [](auto& s) { s.sessions[1].state.thread.latestTurn = "gen-2"; }},
        {"one chat's message with escapes",
         [](auto& s) {
             // Line break, quotes, slash and a non-ASCII letter are characters that an encoder may
             // escape, so reused and fresh text must treat them alike.
             s.sessions[2].state.thread.messages.push_back(
                 {.turn = "gen-1", .text = "line\n \"quoted\" / \u00e9", .startedAt = Date{3.25}});
         }},
        {"a chat recorded again as it was", [&](auto& s) { s.record(chat(1)); }},
        {"the first chat removed", [](auto& s) { s.sessions.erase(s.sessions.begin()); }},
        {"a chat back in the place of another",
         [&](auto& s) {
             // Chat 1 was part of an earlier save, and here it returns in another place with a new
             // observation time. Reusing its earlier text by id alone could write the old time.
             s.sessions[0] = chat(1);
             s.sessions[0].observedAt = Date{11};
         }},
        {"fields around the chats",
         [](auto& s) {
             s.cliDeliveryVersion = "2026.01.09";
             s.desktopPreparations.reset();
         }},
        {"no chats", [](auto& s) { s.sessions.clear(); }},
        {"chats again",
         [&](auto& s) {
             // The list was emptied and saved in the step before, so these chats return after a
             // save that held none, and in the order 2, 1.
             s.record(chat(2));
             s.record(chat(1));
         }},
    };
    testing::TemporaryDirectory folder;
    CursorRegistry registry = registryIn(folder.path());
    CursorRegistryState state = populatedRegistry();
    registry.save(state);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(state);
        // Asked before the save, while the remembered text still belongs to the previous state;
        // the size must already be that of the new one.
        EXPECT_EQ(registry.encodedSize(state), json::encodeText(state).size());
        registry.save(state);
        EXPECT_EQ(contentOf(registry.path()), json::encodeText(state));
        EXPECT_EQ(registry.load(), state);
    }

    // What it wrote last spares a decode only while the file still holds it.
    plant(registry, "{");
    // The state equals the one saved last, so a registry relying on its memory alone would report
    // success here. It has to notice the foreign content, fail to decode it and leave it in place.
    EXPECT_EQ(failureOf([&] { registry.save(state); }), "decoding error");
    EXPECT_EQ(contentOf(registry.path()), "{");
}

// A save of what the file already holds writes nothing; a file that anything else touched since
// the last save is read and checked again, even when its size and modification time are as they
// were.
TEST(CursorRegistry, ASaveOfTheStateOnDiskWritesNothingAndATouchedFileIsCheckedAgain) {
    // The inode number reveals a save that puts a new file in place of the old one. lstat looks at
    // the path itself and does not follow a link.
    const auto inodeOf = [](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0);
        return status.st_ino;
    };
    testing::TemporaryDirectory folder;
    CursorRegistry registry = registryIn(folder.path());
    registry.save(populatedRegistry());
    const ino_t written = inodeOf(registry.path());
    registry.save(populatedRegistry());
    EXPECT_EQ(inodeOf(registry.path()), written) << "the same bytes are not written again";

    // The same size and time, other bytes, written in place.
    struct stat before {};
    ASSERT_EQ(::lstat(registry.path().c_str(), &before), 0);
    std::string damaged = contentOf(registry.path());
    // Changing the first byte breaks the JSON while the length stays the same.
    damaged.front() = '[';
    writeFile(registry.path(), damaged);
    // Puts back the access and modification times. The file's change time cannot be set this way
    // and moves on with the write, so the file's status still shows that something happened.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, registry.path().c_str(), times, 0), 0);
    // Confirms that the damage was written into the same file; a new inode would give the change
    // away too easily.
    ASSERT_EQ(inodeOf(registry.path()), written);
    EXPECT_EQ(failureOf([&] { registry.save(populatedRegistry()); }), "decoding error");
    EXPECT_EQ(contentOf(registry.path()), damaged);
}

// Each broken state is tried both ways: save must refuse it, and load must refuse the same state
// planted on disk. A case with an empty failure is valid and has to pass both.
TEST(CursorRegistry, InvalidStatesAreRefusedOnLoadAndOnSaveWithTheirSentence) {
    using Change = std::function<void(CursorRegistryState&)>;
    // Starts from an empty list instead of adding to the sample's own, so the count is exact.
    // Numbering from 100 gives each entry its own number, which leaves the count as the only
    // possible fault: 200 pass and 201 do not.
    const auto manyDesktopPreparations = [](unsigned count) {
        return [count](CursorRegistryState& state) {
            state.desktopPreparations.emplace();
            for (unsigned n = 0; n < count; ++n)
                state.desktopPreparations->push_back(samples::desktopPreparation(100 + n));
        };
    };
    const struct {
        const char* name;
        Change change;
        std::string failure;
    } cases[] = {
        {"no authorised account", [](auto& s) { s.authorizedAccountID.reset(); }, usageInvalid},
        {"desktop version unknown", [](auto& s) { s.usageQualification->desktopVersion = "unknown"; },
         usageInvalid},
        {"a 65-character desktop version",
         [](auto& s) { s.usageQualification->desktopVersion = std::string(65, '3'); }, usageInvalid},
        {"no included cents", [](auto& s) { s.usageQualification->includedLimitCents = 0; }, usageInvalid},
        {"over ten million dollars",
         [](auto& s) { s.usageQualification->includedLimitCents = 1'000'000'001; }, usageInvalid},
        {"201 desktop preparations", manyDesktopPreparations(201), ownershipInvalid},
        {"200 desktop preparations", manyDesktopPreparations(200), ""},
        {"two desktop preparations with one id",
         [](auto& s) { s.desktopPreparations->push_back(s.desktopPreparations->front()); }, ownershipInvalid},
        {"another data root", [](auto& s) { s.dataRoot = "/Users/other/.cursor"; }, ownershipInvalid},
        {"another owner", [](auto& s) { s.owner = cursorOwner + 1; }, ownershipInvalid},
        {"version 2", [](auto& s) { s.version = 2; }, ownershipInvalid},
        {"a dispatch to a relative workspace",
         [](auto& s) { s.dispatches.front().identity.workspace = "project"; }, ownershipInvalid},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh sample state for each case, so exactly one rule is broken at a time.
        CursorRegistryState state = populatedRegistry();
        testCase.change(state);

        testing::TemporaryDirectory folder;
        CursorRegistry registry = registryIn(folder.path());
        EXPECT_EQ(failureOf([&] { registry.save(state); }), testCase.failure);
        // A refused save leaves no file, so the bad state is planted for the load below. For a
        // valid case, that load reads what save has just written.
        if (!testCase.failure.empty()) {
            EXPECT_FALSE(fs::exists(folder / "cursor")) << "a refused save writes nothing";
            plant(registry, json::encodeText(state));
        }
        EXPECT_EQ(failureOf([&] { (void)registry.load(); }), testCase.failure);
    }
}

TEST(CursorRegistry, FilesAndStatesAreLimitedTo8MiB) {
    testing::TemporaryDirectory folder;
    CursorRegistry registry = registryIn(folder.path());
    plant(registry, paddedTo(populatedRegistry(), eightMiB));
    EXPECT_EQ(registry.load(), populatedRegistry());
    plant(registry, paddedTo(populatedRegistry(), eightMiB + 1));
    EXPECT_EQ(failureOf([&] { (void)registry.load(); }), "tooLarge");
    // The state itself is small; the save fails because of the oversized file already there, which
    // it examines before replacing it.
    EXPECT_EQ(failureOf([&] { registry.save(populatedRegistry()); }), "tooLarge");
    // Their sentence names no file; the error does.
    EXPECT_EQ(testing::fileNamedBy([&] { (void)registry.load(); }), registry.path());
    EXPECT_EQ(testing::fileNamedBy([&] { registry.save(populatedRegistry()); }), registry.path());

    // A state that encodes to exactly 8 MiB is saved; one byte more is refused before anything
    // is written. Each save goes to a folder of its own, so nothing large is read back.
    CursorRegistryState large = populatedRegistry();
    // Set to empty text first, so that the measured size already includes the field's name and
    // quotes. From then on each added "v" is exactly one byte: if the text measured 5,000 bytes,
    // 8,388,608 - 5,000 = 8,383,608 letters would fill it to the limit.
    large.cliDeliveryVersion = "";
    large.cliDeliveryVersion->resize(eightMiB - json::encodeText(large).size(), 'v');
    testing::TemporaryDirectory exact;
    registryIn(exact.path()).save(large);
    EXPECT_EQ(fs::file_size(registryIn(exact.path()).path()), eightMiB);
    // Now 8,388,609 bytes, one above the limit.
    large.cliDeliveryVersion->push_back('v');
    testing::TemporaryDirectory over;
    EXPECT_EQ(failureOf([&] { registryIn(over.path()).save(large); }), "tooLarge");
    EXPECT_FALSE(fs::exists(registryIn(over.path()).path()));
}

// Loading is more lenient than saving: a registry reached through a linked folder can be read but
// not written. A link in place of the file itself fails both ways, as do a folder and undecodable
// text.
TEST(CursorRegistry, SavesOnlyThroughARealPathAndNeverOverAFileItCannotLoad) {
    testing::TemporaryDirectory folder;
    fs::create_directories(folder / "real");
    writeFile(folder / "real" / "registry.json", json::encodeText(populatedRegistry()));
    fs::create_directory_symlink(folder / "real", folder / "linked");
    fs::create_symlink(folder / "real" / "registry.json", folder / "real" / "link.json");
    fs::create_directory(folder / "real" / "folder.json");
    writeFile(folder / "real" / "broken.json", "{");
    // Taken after the setup and compared at the end, so a refused save that altered, added or
    // removed anything in the folder would show.
    const auto before = treeOf(folder.path());

    // Builds a new registry for each call, so the save cannot lean on anything the load before it
    // learned.
    const auto at = [](const fs::path& url) { return CursorRegistry(url, cursorOwner, cursorDataRoot); };
    const struct {
        fs::path url;
        std::string load;
        std::string save;
    } cases[] = {
        {folder / "linked" / "registry.json", "", "invalid: Cursor observation ownership or path changed"},
        {folder / "real" / "link.json", "file error 256",
         "invalid: Cursor observation ownership or path changed"},
        {folder / "real" / "folder.json", fileInvalid, fileInvalid},
        {folder / "real" / "broken.json", "decoding error", "decoding error"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        EXPECT_EQ(failureOf([&] { (void)at(testCase.url).load(); }), testCase.load);
        EXPECT_EQ(failureOf([&] { at(testCase.url).save(populatedRegistry()); }), testCase.save);
    }
    EXPECT_EQ(treeOf(folder.path()), before);
}

TEST(CursorRegistry, TheSavedFileIsPrivateEvenOverAnOlderOpenFile) {
    testing::TemporaryDirectory folder;
    CursorRegistry registry = registryIn(folder.path());
    plant(registry, json::encodeText(CursorRegistryState{.owner = cursorOwner, .dataRoot = cursorDataRoot}));
    // Makes the existing file readable by others; the save must not carry that mode over to the
    // new content.
    ASSERT_EQ(::chmod(registry.path().c_str(), 0644), 0);
    // With an empty umask nothing is masked from a new file's mode, so the 0600 below has to come
    // from the registry itself and not from the settings of whoever runs the test.
    const platform::testing::ScopedUmask openMask(0);
    registry.save(populatedRegistry());
    EXPECT_EQ(modeOf(registry.path()), 0600u);
    EXPECT_EQ(registry.load(), populatedRegistry());
}

TEST(CursorRegistry, AFileOfAnotherUserIsRefusedAndKept) {
    if (!testing::runningAsRoot())
        GTEST_SKIP() << "only root can give a file to another user";
    testing::TemporaryDirectory folder;
    CursorRegistry registry = registryIn(folder.path());
    plant(registry, json::encodeText(populatedRegistry()));
    // The content is valid, so the owner is the only reason left for a refusal.
    ASSERT_EQ(::chown(registry.path().c_str(), testing::otherUser, testing::otherUser), 0);
    const auto before = treeOf(folder.path());
    EXPECT_EQ(failureOf([&] { (void)registry.load(); }), fileInvalid);
    EXPECT_EQ(failureOf([&] { registry.save(populatedRegistry()); }), fileInvalid);
    // Neither refusal may replace the other user's file or leave anything beside it.
    EXPECT_EQ(treeOf(folder.path()), before);
}

} // namespace
} // namespace corvane::cursorRegistryTests
