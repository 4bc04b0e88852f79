/*
 * Drives CursorHookInstaller against a hooks file in a temporary home, where a change takes two
 * steps: preview returns the full text to be written, and install or uninstall gets that text back
 * and refuses if the file no longer leads to it. The fixture supplies the paths, the own command
 * and a builder for the entries of every event. The tests cover merging with foreign entries, the
 * single backup, refused formats and links, and files that change between or during the two steps.
 */
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonError.hpp"
#include "domain/json/JsonText.hpp"
#include "platform/files/OwnedFile.hpp"
#include "storage/installers/CursorHookInstaller.hpp"
#include "tests/storage/installers/InstallerTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace corvane::cursorHookInstallerTests {
namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;

const char* const symlinkText = "Cursor hook configuration must not be a symlink";
const char* const changedSincePreviewText = "Cursor hooks changed since preview; review a fresh preview";
const char* const changedDuringPreviewText = "Cursor hooks changed during preview";

// The DataFault the call throws, or nothing when it throws none.
template <typename Call>
std::optional<DataFault::Kind> dataFaultOf(Call&& call) {
    // Only DataFault is caught. Another exception type leaves this function and fails the test, so
    // a wrong kind of error is not mistaken for none.
    try {
        call();
    } catch (const DataFault& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

class CursorHookInstallerTest : public ::testing::Test {
protected:
    void writeHooks(std::string_view content) const {
        // The fixture leaves the folder absent, so tests that never write hooks can check whether
        // the installer creates it.
        fs::create_directories(root);
        writeFile(hooksFile, content);
    }

    std::string ownEntries(std::string_view ownCommand) const {
        std::string hooks;
        for (const std::string_view event : CursorHookInstaller::events) {
            // Builds the members of a hooks object without the outer braces, so callers can put
            // other events beside them. The stop event gives
            // "stop":[{"command":"...","timeout":120}], and preToolUse also gets the matcher
            // ^Write$. The leading comma is left out for the first event.
            hooks += (hooks.empty() ? "\"" : ",\"") + std::string(event) +
                     "\":[{\"command\":" + json::write(json::Json(std::string(ownCommand))) +
                     (event == "preToolUse" ? R"(,"matcher":"^Write$")" : "") + R"(,"timeout":120}])";
        }
        return hooks;
    }

    TemporaryDirectory home;
    AppPaths paths{home / "support"};
    fs::path root = home / ".cursor";
    fs::path hooksFile = root / "hooks.json";
    fs::path backup = paths.root() / "cursor" / "hooks-before-install.json";
    fs::path helper = paths.helper();
    std::string own = CursorHookInstaller::command(helper);
    CursorHookInstaller installer{root, backup};
};

TEST(CursorHookCommand, QuotesTheHelperPathAsOneShellWord) {
    EXPECT_EQ(CursorHookInstaller::command("/a b/corvane-hook"), "'/a b/corvane-hook' --cursor-hook-v1");
    EXPECT_EQ(CursorHookInstaller::command("/o'neil/corvane-hook"),
              "'/o'\\''neil/corvane-hook' --cursor-hook-v1");
}

TEST_F(CursorHookInstallerTest, InstallWithoutAFileWritesEveryEventAsPreviewed) {
    const std::string preview = installer.preview(helper, true);

    // Text equality works because both sides have sorted keys; the order of
    // CursorHookInstaller::events does not matter.
    EXPECT_EQ(preview, pretty("{\"version\":1,\"hooks\":{" + ownEntries(own) + "}}"));
    EXPECT_TRUE(preview.starts_with(
        "{\n  \"hooks\" : {\n    \"afterAgentResponse\" : [\n      {\n        \"command\" : "
        "\"'" +
        helper.string() + "' --cursor-hook-v1\",\n        \"timeout\" : 120\n"));
    EXPECT_NE(preview.find("\"matcher\" : \"^Write$\",\n        \"timeout\" : 120"), std::string::npos);
    EXPECT_TRUE(preview.ends_with("\"version\" : 1\n}"));
    // Slashes in the helper path stay plain and are not written as \/.
    EXPECT_EQ(preview.find("\\/"), std::string::npos);
    EXPECT_FALSE(installer.installed(helper));

    installer.install(helper, preview);

    EXPECT_EQ(contentOf(hooksFile), preview);
    EXPECT_EQ(modeOf(hooksFile), 0600u);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(installer.installed(helper));
    EXPECT_TRUE(installer.editHookInstalled(helper));
    // Once installed, a fresh preview equals the file, so installing again would change nothing.
    EXPECT_EQ(installer.preview(helper, true), preview);
}

TEST_F(CursorHookInstallerTest, RemovingWithoutAFileWritesNothing) {
    const std::string preview = installer.preview(helper, false);
    EXPECT_EQ(preview, "{\n  \"hooks\" : {\n\n  },\n  \"version\" : 1\n}");

    installer.uninstall(helper, preview);

    // The preview shows an empty configuration, yet uninstall creates neither the file nor its
    // folder when there was none.
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(CursorHookInstallerTest, KeepsForeignContentAndBacksUpTheUsersFileOnce) {
    const std::string original =
        R"({"version":1,"theme":"dark","hooks":{"stop":[{"command":"./notify.sh"}],"custom":[{"command":"x"}]}})";
    writeHooks(original);

    installer.install(helper, installer.preview(helper, true));

    const json::Json installedFile = json::parse(contentOf(hooksFile));
    EXPECT_EQ(installedFile["theme"], "dark");
    EXPECT_EQ(installedFile["hooks"]["custom"], json::parse(R"([{"command":"x"}])"));
    // The own entry is appended after the user's entry in the same event, so the user's hook keeps
    // its place.
    EXPECT_EQ(installedFile["hooks"]["stop"],
              json::parse(R"([{"command":"./notify.sh"},{"command":)" + json::write(json::Json(own)) +
                          R"(,"timeout":120}])"));
    EXPECT_EQ(contentOf(backup), original);
    EXPECT_EQ(modeOf(backup), 0600u);
    EXPECT_EQ(modeOf(backup.parent_path()), 0700u);

    // A repeated install replaces the own entry and does not add another: stop still has two
    // entries.
    installer.install(helper, installer.preview(helper, true));
    EXPECT_EQ(json::parse(contentOf(hooksFile)), installedFile);

    installer.uninstall(helper, installer.preview(helper, false));

    // Uninstall restores the content but not the user's layout, so the original is compared in
    // pretty form. The backup still has the original bytes.
    EXPECT_EQ(
        contentOf(hooksFile),
        pretty(
            R"({"version":1,"theme":"dark","hooks":{"stop":[{"command":"./notify.sh"}],"custom":[{"command":"x"}]}})"));
    EXPECT_FALSE(installer.installed(helper));
    EXPECT_EQ(contentOf(backup), original);
}

TEST_F(CursorHookInstallerTest, RefusesAFileOfAnotherFormatWithoutWriting) {
    // Put after {"version":1}, which has 13 characters, this padding makes a valid document 13
    // bytes too long, so only its size can be refused.
    const std::string padding(CursorHookInstaller::maximumFileSize, ' ');
    for (const std::string& content :
         {std::string(R"({"hooks":{}})"), std::string(R"({"version":2,"hooks":{}})"), std::string("{}"),
          std::string("[1]"), std::string(R"({"version":"1"})"), std::string(R"({"version":1,"hooks":[]})"),
          std::string(R"({"version":1,"hooks":{"stop":{}}})"),
          std::string(R"({"version":1,"hooks":{"stop":[1]}})"), R"({"version":1})" + padding}) {
        SCOPED_TRACE(content.substr(0, 40));
        writeHooks(content);
        EXPECT_EQ(dataFaultOf([&] { (void)installer.preview(helper, true); }), DataFault::invalid);
        EXPECT_EQ(dataFaultOf([&] { installer.install(helper, ""); }), DataFault::invalid);
        EXPECT_EQ(contentOf(hooksFile), content);
        EXPECT_FALSE(fs::exists(backup));
    }
    // Broken JSON gives a decoding error and not a DataFault.
    writeHooks("{");
    EXPECT_THROW((void)installer.preview(helper, true), json::DecodingError);
}

TEST_F(CursorHookInstallerTest, AcceptsAFileOfExactlyFourMebibytes) {
    // The hooks member is missing and still accepted, unlike a missing version in the test above.
    const std::string start = R"({"version":1})";
    writeHooks(start + std::string(CursorHookInstaller::maximumFileSize - start.size(), ' '));
    EXPECT_NO_THROW((void)installer.preview(helper, true));
}

TEST_F(CursorHookInstallerTest, AnAlteredPreviewIsRefusedWithoutWriting) {
    writeHooks(R"({"version":1})");
    const std::string preview = installer.preview(helper, true);
    // Install works from the file as it is now, so the added theme leads to another text than the
    // preview. It refuses before taking a backup.
    writeHooks(R"({"version":1,"theme":"dark"})");

    EXPECT_EQ(errorSentenceOf([&] { installer.install(helper, preview); }), changedSincePreviewText);
    EXPECT_EQ(contentOf(hooksFile), R"({"version":1,"theme":"dark"})");
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(CursorHookInstallerTest, AChangeWhileTheBackupIsTakenStopsTheWrite) {
    writeHooks(R"({"version":1})");
    int reads = 0;
    const CursorHookInstaller racing(root, backup, [&](const fs::path& path, std::size_t maximumSize) {
        auto bytes = platform::readOwnedFile(path, maximumSize);
        // The first read belongs to preview and the second to install. Install thus gets the old
        // bytes, finds that the preview matches and stores them as the backup, while the file
        // already holds the other text. A further read before writing must see the difference,
        // which is why the backup exists although nothing was installed.
        if (++reads == 2)
            writeFile(path, R"({"version":1,"theirs":true})");
        return bytes;
    });
    const std::string preview = racing.preview(helper, true);

    EXPECT_EQ(errorSentenceOf([&] { racing.install(helper, preview); }), changedDuringPreviewText);
    EXPECT_EQ(contentOf(hooksFile), R"({"version":1,"theirs":true})");
    EXPECT_EQ(contentOf(backup), R"({"version":1})");
}

TEST_F(CursorHookInstallerTest, RefusesAHookFileReachedThroughASymbolicLink) {
    fs::create_directories(root);
    writeFile(home / "hooks.json", R"({"version":1})");
    fs::create_symlink(home / "hooks.json", hooksFile);

    // Caught by hand because both the kind and the sentence are checked, and errorSentenceOf gives
    // only the sentence.
    try {
        (void)installer.preview(helper, true);
        ADD_FAILURE() << "accepted";
    } catch (const Refusal& failure) {
        EXPECT_EQ(failure.kind(), Refusal::Kind::invalid);
        EXPECT_STREQ(failure.what(), symlinkText);
    }
    EXPECT_EQ(errorSentenceOf([&] { installer.install(helper, ""); }), symlinkText);
    // The check answers false for a link where preview and install throw.
    EXPECT_FALSE(installer.installed(helper));
    EXPECT_EQ(contentOf(home / "hooks.json"), R"({"version":1})");
}

TEST_F(CursorHookInstallerTest, ChecksLookForTheExactOwnCommand) {
    const std::string onlyEdit =
        R"({"version":1,"hooks":{"preToolUse":[{"command":)" + json::write(json::Json(own)) + "}]}}";
    // The two checks differ in the second row: installed needs the own command under every event,
    // editHookInstalled only under preToolUse, and there without regard to matcher or timeout. A
    // custom event that is not a list makes both false although every own entry is present, and
    // broken JSON gives false without throwing.
    const struct {
        const char* name;
        std::string content;
        bool installed;
        bool edit;
    } cases[]{
        {"every event", "{\"version\":1,\"hooks\":{" + ownEntries(own) + "}}", true, true},
        {"edit event alone, without matcher", onlyEdit, false, true},
        {"an older helper path", "{\"version\":1,\"hooks\":{" + ownEntries("'/old' --cursor-hook-v1") + "}}",
         false, false},
        {"another event that is not a list",
         "{\"version\":1,\"hooks\":{\"custom\":3," + ownEntries(own) + "}}", false, false},
        {"not JSON", "{", false, false},
    };
    for (const auto& check : cases) {
        SCOPED_TRACE(check.name);
        writeHooks(check.content);
        EXPECT_EQ(installer.installed(helper), check.installed);
        EXPECT_EQ(installer.editHookInstalled(helper), check.edit);
    }
}

TEST_F(CursorHookInstallerTest, AnOlderHelperPathIsNotRecognised) {
    const std::string older = "'/old/corvane-hook' --cursor-hook-v1";
    writeHooks("{\"version\":1,\"hooks\":{" + ownEntries(older) + "}}");

    installer.install(helper, installer.preview(helper, true));

    // Taken by value, since the parsed document is a temporary that ends with this statement.
    const json::Json stop = json::parse(contentOf(hooksFile))["hooks"]["stop"];
    // An assertion that stops the test, because the lines below index both entries.
    ASSERT_EQ(stop.size(), 2u);
    // The entry with the old path is treated as foreign: it stays first, and the new one is
    // appended.
    EXPECT_EQ(stop[0]["command"], older);
    EXPECT_EQ(stop[1]["command"], own);
}

} // namespace
} // namespace corvane::cursorHookInstallerTests
