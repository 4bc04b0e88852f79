/*
 * Drives ClaudeHookInstaller against a settings file in a temporary home and compares the
 * resulting text, file modes, states and error sentences. The fixture derives the settings path,
 * support paths, helper path and command from that home, so its tests share no files. Tests
 * outside the fixture call the static command, location and merge functions directly. Expected
 * documents are mostly written compactly and sent through pretty, because the installer writes
 * indented text with sorted keys.
 */
#include "domain/json/Json.hpp"
#include "domain/json/JsonError.hpp"
#include "domain/json/JsonText.hpp"
#include "platform/files/OwnedFile.hpp"
#include "storage/installers/ClaudeHookInstaller.hpp"
#include "tests/storage/installers/InstallerTestSupport.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace corvane::claudeHookInstallerTests {
namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;
using State = ClaudeHookInstaller::State;

const char* const invalidSettingsText = "Claude settings have an unexpected format; nothing was changed.";
const char* const symlinkText = "Claude settings are a symbolic link; add the hook by hand.";
const char* const changedText = "Claude settings changed while Corvane was updating them. Try again.";

// A JSON string literal of the text.
std::string jsonString(std::string_view text) {
    // The JSON writer escapes quotes and backslashes, and a shell-quoted path with an apostrophe
    // does contain a backslash.
    return json::write(json::Json(std::string(text)));
}

// One hook group holding command hooks for the given commands.
std::string groupOf(std::initializer_list<std::string_view> commands) {
    // groupOf({"a"}) gives {"hooks":[{"type":"command","command":"a"}]}. It has no timeout, so it
    // differs from the group the installer adds, which carries a timeout of 120.
    std::string hooks;
    for (const std::string_view command : commands) {
        if (!hooks.empty())
            hooks += ",";
        hooks += R"({"type":"command","command":)" + jsonString(command) + "}";
    }
    return R"({"hooks":[)" + hooks + "]}";
}

class ClaudeHookInstallerTest : public ::testing::Test {
protected:
    // The support folder is not made here, so a test that plants a receipt before installing must
    // create paths.root() itself.
    ClaudeHookInstallerTest() { fs::create_directories(settings.parent_path()); }

    void writeSettings(std::string_view content) const { writeFile(settings, content); }

    // Members are initialised in this order, and each later one is built from earlier ones, so
    // reordering them would read unset values.
    TemporaryDirectory home;
    AppPaths paths{home / "support"};
    fs::path settings = home / ".claude" / "settings.json";
    fs::path helper = paths.helper();
    std::string current = ClaudeHookInstaller::command(helper);
    ClaudeHookInstaller installer{settings, paths};
};

TEST(ClaudeHookCommand, QuotesTheHelperPathAsOneShellWord) {
    EXPECT_EQ(ClaudeHookInstaller::command("/Users/ann/bin/corvane-hook"),
              "'/Users/ann/bin/corvane-hook' --corvane-hook-v2 --agent claude");
    // A shell has no escape inside single quotes, so the apostrophe becomes '\'': close the quote,
    // add an escaped apostrophe, open it again.
    EXPECT_EQ(ClaudeHookInstaller::command("/Users/o'neil/bin/corvane-hook"),
              "'/Users/o'\\''neil/bin/corvane-hook' --corvane-hook-v2 --agent claude");
}

TEST(ClaudeHookSettingsLocation, ResolvesLinksAboveClaudesFolderOnly) {
    TemporaryDirectory folder;
    fs::create_directories(folder / "real-home");
    // Both expectations name real-home, so the link above Claude's folder has to be resolved.
    // Neither .claude nor profile exists on disk here.
    fs::create_directory_symlink(folder / "real-home", folder / "home");
    const ScopedEnvironment home("HOME", (folder / "home").string());
    {
        const ScopedEnvironment configuration("CLAUDE_CONFIG_DIR", std::nullopt);
        EXPECT_EQ(ClaudeHookInstaller::standardSettingsURL(),
                  folder / "real-home" / ".claude" / "settings.json");
    }
    const ScopedEnvironment configuration("CLAUDE_CONFIG_DIR", (folder / "home" / "profile" / "").string());
    EXPECT_EQ(ClaudeHookInstaller::standardSettingsURL(), folder / "real-home" / "profile" / "settings.json");
}

TEST_F(ClaudeHookInstallerTest, InstallMergesIntoTheSettingsAndBacksThemUpOnce) {
    // The empty Stop list disappears on install, and sorted keys put hooks before model in the
    // expected text.
    const std::string original = R"({"model":"x","hooks":{"Stop":[]}})";
    writeSettings(original);
    // The plan tells that the file is there and that no copy of it is kept yet.
    EXPECT_TRUE(installer.plan(helper).settingsExist);
    EXPECT_FALSE(installer.plan(helper).backupKept);

    installer.install(helper);

    const std::string expected = "{\n"
                                 "  \"hooks\" : {\n"
                                 "    \"PermissionRequest\" : [\n"
                                 "      {\n"
                                 "        \"hooks\" : [\n"
                                 "          {\n"
                                 "            \"command\" : \"'" +
                                 helper.string() +
                                 "' --corvane-hook-v2 --agent claude\",\n"
                                 "            \"timeout\" : 120,\n"
                                 "            \"type\" : \"command\"\n"
                                 "          }\n"
                                 "        ]\n"
                                 "      }\n"
                                 "    ]\n"
                                 "  },\n"
                                 "  \"model\" : \"x\"\n"
                                 "}";
    EXPECT_EQ(contentOf(settings), expected);
    EXPECT_EQ(modeOf(settings), 0600u);
    EXPECT_EQ(contentOf(paths.claudeSettingsBackup()), original);
    EXPECT_EQ(modeOf(paths.claudeSettingsBackup()), 0600u);
    EXPECT_EQ(contentOf(paths.hookReceipt()),
              "[\"'" + helper.string() + "' --corvane-hook-v2 --agent claude\"]");
    EXPECT_EQ(modeOf(paths.hookReceipt()), 0600u);
    EXPECT_EQ(installer.state(helper), State::installed);
    EXPECT_TRUE(installer.plan(helper).backupKept) << "the next install copies nothing";

    // The settings now hold the installed entry, so a second backup would replace the user's
    // original with the installer's own output.
    installer.install(helper);

    EXPECT_EQ(contentOf(settings), expected);
    EXPECT_EQ(contentOf(paths.claudeSettingsBackup()), original);
}

TEST_F(ClaudeHookInstallerTest, InstallWithoutSettingsCreatesThemAndUninstallLeavesAnEmptyObject) {
    fs::remove(settings.parent_path());
    fs::create_directories(paths.root());
    // Planted to show that uninstall deletes the current receipt and leaves this legacy one.
    writeFile(paths.legacyHookReceipt(), "[]");
    EXPECT_EQ(installer.state(helper), State::notInstalled);
    EXPECT_FALSE(installer.plan(helper).settingsExist) << "installing creates the file";

    installer.install(helper);

    EXPECT_EQ(modeOf(settings.parent_path()), 0700u);
    EXPECT_EQ(modeOf(settings), 0600u);
    EXPECT_EQ(contentOf(settings),
              pretty(R"({"hooks":{"PermissionRequest":[{"hooks":[{"type":"command","command":)" +
                     jsonString(current) + R"(,"timeout":120}]}]}})"));
    EXPECT_FALSE(fs::exists(paths.claudeSettingsBackup()));

    installer.uninstall();

    // The hooks member goes with its last event, and the pretty form of an empty object has a
    // blank line between its braces.
    EXPECT_EQ(contentOf(settings), "{\n\n}");
    EXPECT_EQ(installer.state(helper), State::notInstalled);
    EXPECT_FALSE(fs::exists(paths.hookReceipt()));
    EXPECT_TRUE(fs::exists(paths.legacyHookReceipt()));
}

TEST_F(ClaudeHookInstallerTest, UninstallWithoutSettingsWritesAnEmptyObject) {
    // With no file to read, uninstall still writes one.
    installer.uninstall();
    EXPECT_EQ(contentOf(settings), "{\n\n}");
    EXPECT_EQ(modeOf(settings), 0600u);
}

// One call of merge. For settings, nullopt means there is no file; for adding, it means that
// entries are only removed. removing lists recorded commands that count as own whatever their
// text.
struct MergeCase {
    const char* name;
    std::optional<std::string> settings;
    std::optional<std::string> adding;
    std::set<std::string> removing;
    std::string expected;
};

// The rows also fix what counts as own. The v2 marker counts on entries of type command, a
// first-release command only when it names CorvaneHook, and other commands only when removing
// lists them. PreToolUse stays as it is even with the marker, and Custom may hold a number.
TEST(ClaudeHookMerge, RemovesOnlyOwnCommandHooksAndKeepsEverythingElse) {
    const std::string added = ClaudeHookInstaller::command("/h");
    const std::string addedGroup =
        R"({"hooks":[{"type":"command","command":)" + jsonString(added) + R"(,"timeout":120}]})";
    const std::string foreign = R"({"matcher":"Bash","hooks":[{"type":"command","command":"lint"}]})";
    // An own entry is taken out of its group; a group emptied by that goes, then an event without
    // groups, then an empty hooks member. In the third row PermissionRequest and SessionStart
    // vanish, while Stop keeps its matcher and the keep entry. A new group goes to the end, so
    // own, foreign becomes foreign, own.
    const std::vector<MergeCase> cases{
        {"no settings", std::nullopt, added, {}, R"({"hooks":{"PermissionRequest":[)" + addedGroup + "]}}"},
        {"foreign groups kept before the new one",
         R"({"hooks":{"PermissionRequest":[)" + foreign + "]}}",
         added,
         {},
         R"({"hooks":{"PermissionRequest":[)" + foreign + "," + addedGroup + "]}}"},
        {"older own entries found in every event",
         R"({"hooks":{"PermissionRequest":[)" +
             groupOf({"'/old/corvane-hook' --corvane-hook-v2 --agent claude"}) +
             R"(],"Stop":[{"matcher":"m","hooks":[{"type":"command","command":"/Apps/CorvaneHook --corvane-hook-v1"},)"
             R"({"type":"command","command":"keep"}]}],"SessionStart":[)" +
             groupOf({"recorded"}) + "]}}",
         std::nullopt,
         {"recorded"},
         R"({"hooks":{"Stop":[{"matcher":"m","hooks":[{"type":"command","command":"keep"}]}]}})"},
        {"installing again leaves one own group at the end",
         R"({"hooks":{"PermissionRequest":[)" + addedGroup + "," + foreign + "]}}",
         added,
         {},
         R"({"hooks":{"PermissionRequest":[)" + foreign + "," + addedGroup + "]}}"},
        {"non-command types, unnamed first-release commands and other events stay",
         R"({"hooks":{"PermissionRequest":[{"hooks":[{"type":"prompt","command":"x --corvane-hook-v2"},)"
         R"({"command":"x --corvane-hook-v2"},{"type":"command","command":"/x --corvane-hook-v1"}]}],)"
         R"("PreToolUse":[{"hooks":[{"type":"command","command":"recorded --corvane-hook-v2"}]}],"Custom":5}})",
         std::nullopt,
         {"recorded"},
         R"({"hooks":{"PermissionRequest":[{"hooks":[{"type":"prompt","command":"x --corvane-hook-v2"},)"
         R"({"command":"x --corvane-hook-v2"},{"type":"command","command":"/x --corvane-hook-v1"}]}],)"
         R"("PreToolUse":[{"hooks":[{"type":"command","command":"recorded --corvane-hook-v2"}]}],"Custom":5}})"},
        {"emptied events and hooks go, other members and numbers stay",
         R"({"model":"x","n":12345678901234,"f":1.5,"hooks":{"Stop":[],"PostToolUse":[)" +
             groupOf({"a --corvane-hook-v2"}) + "]}}",
         std::nullopt,
         {},
         R"({"model":"x","n":12345678901234,"f":1.5})"},
        {"a group that lost nothing stays even when empty",
         R"({"hooks":{"Stop":[{"hooks":[]}]}})",
         std::nullopt,
         {},
         R"({"hooks":{"Stop":[{"hooks":[]}]}})"},
    };
    for (const MergeCase& merge : cases) {
        SCOPED_TRACE(merge.name);
        EXPECT_EQ(ClaudeHookInstaller::merge(merge.settings, merge.adding, merge.removing),
                  pretty(merge.expected));
    }
}

TEST(ClaudeHookMerge, RefusesSettingsItDoesNotUnderstand) {
    // These are well-formed JSON with a wrong shape at some level: the root, hooks, an event, a
    // group or a single hook.
    for (const char* settings :
         {R"([])", R"({"hooks":[]})", R"({"hooks":{"Stop":{}}})", R"({"hooks":{"Stop":[1]}})",
          R"({"hooks":{"SessionStart":[{"matcher":"x"}]}})", R"({"hooks":{"Stop":[{"hooks":[1]}]}})"}) {
        SCOPED_TRACE(settings);
        EXPECT_EQ(errorSentenceOf([&] { (void)ClaudeHookInstaller::merge(std::string(settings), "c", {}); }),
                  invalidSettingsText);
    }
    // A bare string, a number and broken JSON give a decoding error instead of the installer's own
    // sentence.
    for (const char* settings : {R"("text")", "12", "{"}) {
        SCOPED_TRACE(settings);
        EXPECT_THROW((void)ClaudeHookInstaller::merge(std::string(settings), "c", {}), json::DecodingError);
    }
}

TEST_F(ClaudeHookInstallerTest, ReadsSettingsUpToFourMebibytes) {
    const auto settingsOfSize = [](std::size_t size) {
        const std::string start = R"({"model":")";
        // The start has 10 characters and the closing quote and brace are 2, so size 20 adds 8
        // letters and gives exactly 20.
        return start + std::string(size - start.size() - 2, 'x') + "\"}";
    };
    // One byte over the maximum is refused before any backup is made, while the exact maximum is
    // accepted.
    writeSettings(settingsOfSize(ClaudeHookInstaller::maximumSettingsSize + 1));
    EXPECT_EQ(errorSentenceOf([&] { installer.install(helper); }), invalidSettingsText);
    EXPECT_FALSE(fs::exists(paths.claudeSettingsBackup()));

    writeSettings(settingsOfSize(ClaudeHookInstaller::maximumSettingsSize));
    installer.install(helper);
    EXPECT_EQ(installer.state(helper), State::installed);
}

TEST_F(ClaudeHookInstallerTest, RefusesSettingsReachedThroughASymbolicLink) {
    struct LinkCase {
        const char* name;
        std::function<void()> plant;
    };
    const fs::path elsewhere = home / "dotfiles";
    const std::vector<LinkCase> cases{
        {"linked settings file", [&] { fs::create_symlink(elsewhere / "settings.json", settings); }},
        {"linked settings folder",
         [&] {
             fs::remove(settings.parent_path());
             fs::create_directory_symlink(elsewhere, settings.parent_path());
         }},
        {"dangling settings link", [&] { fs::create_symlink(elsewhere / "missing.json", settings); }},
    };
    for (const LinkCase& link : cases) {
        SCOPED_TRACE(link.name);
        // Each case starts from fresh folders. remove_all deletes a link itself and does not
        // follow it, so the linked folder of the second case goes without touching its target.
        fs::remove_all(settings.parent_path());
        fs::create_directories(settings.parent_path());
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        writeFile(elsewhere / "settings.json", "{}");
        link.plant();

        // The dangling link must be refused too, although a check that follows links would report
        // that no file exists.
        EXPECT_EQ(errorSentenceOf([&] { installer.install(helper); }), symlinkText);
        EXPECT_EQ(errorSentenceOf([&] { installer.uninstall(); }), symlinkText);
        EXPECT_EQ(contentOf(elsewhere / "settings.json"), "{}");
        EXPECT_FALSE(fs::exists(paths.claudeSettingsBackup()));
    }
}

TEST_F(ClaudeHookInstallerTest, AChangeBetweenReadAndWriteStopsTheWrite) {
    writeSettings(R"({"model":"x"})");
    int reads = 0;
    // This reader returns the bytes it read and, the first time only, overwrites the file
    // afterwards. Install therefore works from x while the disk already holds y, and a later
    // comparison has to notice.
    const ClaudeHookInstaller racing(settings, paths, [&](const fs::path& path, std::size_t maximumSize) {
        auto bytes = platform::readOwnedFile(path, maximumSize);
        if (++reads == 1)
            writeFile(path, R"({"model":"y"})");
        return bytes;
    });

    EXPECT_EQ(errorSentenceOf([&] { racing.install(helper); }), changedText);
    EXPECT_EQ(contentOf(settings), R"({"model":"y"})");
    EXPECT_FALSE(fs::exists(paths.claudeSettingsBackup()));
}

struct StateCase {
    const char* name;
    std::optional<std::string> settings;
    State expected;
};

TEST_F(ClaudeHookInstallerTest, StateTellsWhichEntriesArePresent) {
    const std::string installedGroup = groupOf({current});
    // Text that cannot be read as settings gives notInstalled, not an exception. The current
    // command counts as installed only under PermissionRequest; under Stop it is outdated, as is a
    // marked command with another helper path. A first-release entry takes precedence, even beside
    // the current command. The unnamed one counts here too, although merge leaves such a command
    // in place.
    const std::vector<StateCase> cases{
        {"no settings", std::nullopt, State::notInstalled},
        {"empty file", "", State::notInstalled},
        {"not JSON", "{", State::notInstalled},
        {"an array", "[]", State::notInstalled},
        {"foreign commands only", R"({"hooks":{"PermissionRequest":[)" + groupOf({"lint"}) + "]}}",
         State::notInstalled},
        {"current command", R"({"hooks":{"PermissionRequest":[)" + installedGroup + "]}}", State::installed},
        {"current command beside a group it cannot read",
         R"({"hooks":{"SessionStart":[{"matcher":"x"}],"PermissionRequest":[)" + installedGroup + "]}}",
         State::installed},
        {"current command under another event", R"({"hooks":{"Stop":[)" + installedGroup + "]}}",
         State::outdated},
        {"another helper path",
         R"({"hooks":{"PermissionRequest":[)" + groupOf({"'/old' --corvane-hook-v2 --agent claude"}) + "]}}",
         State::outdated},
        {"first-release entry beside the current one",
         R"({"hooks":{"PermissionRequest":[)" + installedGroup + R"(],"Stop":[)" +
             groupOf({"/Apps/CorvaneHook --corvane-hook-v1"}) + "]}}",
         State::needsMigration},
        {"unnamed first-release entry", R"({"hooks":{"Stop":[)" + groupOf({"/x --corvane-hook-v1"}) + "]}}",
         State::needsMigration},
    };
    for (const StateCase& stateCase : cases) {
        SCOPED_TRACE(stateCase.name);
        // Earlier rows leave a file behind, and the row without settings needs it gone.
        fs::remove(settings);
        if (stateCase.settings)
            writeSettings(*stateCase.settings);
        EXPECT_EQ(installer.state(helper), stateCase.expected);
    }
}

TEST_F(ClaudeHookInstallerTest, PlanCountsOwnCommandsPerEventAndChangesNothing) {
    // PermissionRequest counts 2, the current command and the prompt entry with the marker; lint
    // is foreign. SessionStart counts 1 although its first group has no hooks list, and Stop
    // counts 1 because the legacy receipt names its command.
    const std::string settingsText =
        R"({"hooks":{"PermissionRequest":[)" + groupOf({current, "lint"}) +
        R"(,{"hooks":[{"type":"prompt","command":"x --corvane-hook-v2"}]}],"SessionStart":[{"matcher":"x"},)" +
        groupOf({"/Apps/CorvaneHook --corvane-hook-v1"}) + R"(],"Stop":[)" + groupOf({"legacy command"}) +
        "]}}";
    writeSettings(settingsText);
    fs::create_directories(paths.root());
    writeFile(paths.legacyHookReceipt(), R"("legacy command")");

    const HookInstallPlan plan = installer.plan(helper);

    EXPECT_EQ(plan, (HookInstallPlan{.removed = {{"PermissionRequest", 2}, {"SessionStart", 1}, {"Stop", 1}},
                                     .added = current,
                                     .settingsURL = settings,
                                     .settingsExist = true}));
    EXPECT_EQ(contentOf(settings), settingsText);

    // State answers notInstalled for an array, but plan refuses it with the same sentence as
    // merge.
    writeSettings("[]");
    EXPECT_EQ(errorSentenceOf([&] { (void)installer.plan(helper); }), invalidSettingsText);
    writeSettings("3");
    EXPECT_THROW((void)installer.plan(helper), json::DecodingError);
}

TEST_F(ClaudeHookInstallerTest, HonoursReceiptsOfEveryAcceptedShapeAndIgnoresOversizedOnes) {
    // The array is 12 bytes, so the rows pad it with 65524 and 65525 spaces. Trailing spaces keep
    // the JSON valid, which leaves size as the only difference.
    const std::string receiptArray = R"(["recorded"])";
    const struct {
        const char* name;
        std::string receipt;
        bool removed;
    } cases[]{
        {"array", receiptArray, true},
        {"single string", R"("recorded")", true},
        {"65536 bytes", receiptArray + std::string(65536 - receiptArray.size(), ' '), true},
        {"65537 bytes", receiptArray + std::string(65537 - receiptArray.size(), ' '), false},
        {"array with a number", R"(["recorded",1])", false},
    };
    // The command carries no marker, so it can be removed only through the receipt.
    const std::string settingsText = R"({"hooks":{"Stop":[)" + groupOf({"recorded"}) + "]}}";
    fs::create_directories(paths.root());
    for (const auto& receiptCase : cases) {
        SCOPED_TRACE(receiptCase.name);
        writeSettings(settingsText);
        writeFile(paths.hookReceipt(), receiptCase.receipt);

        installer.uninstall();

        EXPECT_EQ(contentOf(settings), receiptCase.removed ? "{\n\n}" : pretty(settingsText));
        // An ignored receipt is deleted as well. One number in the array makes the whole receipt
        // ignored, its valid string included.
        EXPECT_FALSE(fs::exists(paths.hookReceipt()));
    }
}

} // namespace
} // namespace corvane::claudeHookInstallerTests
