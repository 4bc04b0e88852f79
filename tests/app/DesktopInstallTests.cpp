// `make install` and `make uninstall`, through the build's own install rules: the programs, the
// desktop entry and the icon land below the prefix, the entry is valid and starts the installed
// program, and the uninstall takes them away again.
#include "app/ui/ApplicationIdentity.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <QImage>
#include <QString>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sstream>

namespace corvane::desktopInstallTests {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;

const std::vector<int> iconSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

std::string contents(const fs::path& file) {
    std::ifstream stream(file);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The keys of the entry's "[Desktop Entry]" group.
std::map<std::string, std::string> desktopEntry(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(contents(file));
    std::string line;
    while (std::getline(lines, line))
        if (const auto equals = line.find('='); equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    return keys;
}

ProgramRun run(const fs::path& program, std::vector<std::string> arguments, const fs::path& scratch) {
    return testing::runProgram(program,
                               {.arguments = std::move(arguments),
                                .environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", scratch.string()}},
                                .timeLimit = std::chrono::seconds(60)},
                               scratch);
}

TEST(DesktopInstall, InstallsTheProgramsAValidLauncherEntryAndTheIconAndUninstallsThem) {
    testing::OffscreenApplication qt;
    const testing::TemporaryDirectory folder;
    // A prefix with a space and a quote, which the entry's Exec key must quote.
    const fs::path prefix = folder / "my \"apps\" folder";
    const fs::path manifest = corvane::testing::buildFolder() / "install_manifest.txt";

    const ProgramRun install = run(
        corvane::testing::cmakeCommand().string(),
        {"--install", corvane::testing::buildFolder().string(), "--prefix", prefix.string()}, folder.path());
    ASSERT_EQ(install.status, 0) << install.standardOutput << install.standardError;

    for (const char* program : {"corvane", "corvane-hook"}) {
        const fs::path installed = prefix / "bin" / program;
        ASSERT_TRUE(fs::is_regular_file(installed)) << installed;
        EXPECT_NE(fs::status(installed).permissions() & fs::perms::owner_exec, fs::perms::none) << installed;
    }
    for (const int size : iconSizes) {
        const std::string side = std::to_string(size);
        const fs::path icon = prefix / "share/icons/hicolor" / (side + "x" + side) / "apps/corvane.png";
        const QImage image(QString::fromStdString(icon.string()));
        EXPECT_EQ(image.size(), QSize(size, size)) << icon;
    }

    const fs::path entry = prefix / "share/applications/corvane.desktop";
    ASSERT_TRUE(fs::is_regular_file(entry));
    const fs::path validator = "/usr/bin/desktop-file-validate";
    ASSERT_TRUE(fs::exists(validator)) << "scripts/install-deps installs desktop-file-utils";
    const ProgramRun validation = run(validator, {entry.string()}, folder.path());
    EXPECT_EQ(validation.status, 0);
    EXPECT_EQ(validation.standardOutput + validation.standardError, "");

    const auto keys = desktopEntry(entry);
    EXPECT_EQ(keys.at("Type"), "Application");
    EXPECT_EQ(keys.at("Name"), "Corvane");
    EXPECT_FALSE(keys.at("Comment").empty());
    EXPECT_EQ(keys.at("Categories"), "Development;");
    EXPECT_EQ(keys.at("Icon"), ui::ApplicationIdentity::iconName);
    EXPECT_EQ(keys.at("StartupWMClass"), ui::ApplicationIdentity::windowClass);
    // The installed program, quoted, with the quotes inside escaped (and the escapes' backslashes).
    const std::string escapedPrefix = folder.path().string() + "/my \\\\\"apps\\\\\" folder";
    EXPECT_EQ(keys.at("Exec"), "\"" + escapedPrefix + "/bin/corvane\"");

    // The installed program runs on its own: without a running copy its headless client says so.
    const ProgramRun status = run(prefix / "bin/corvane", {"--worker-status"}, folder.path());
    EXPECT_EQ(status.status, 1);
    EXPECT_NE(status.standardError.find("Open Corvane to use automation commands"), std::string::npos)
        << status.standardError;

    const ProgramRun uninstall = run(corvane::testing::cmakeCommand().string(),
                                     {"-DMANIFEST=" + manifest.string(), "-P",
                                      (corvane::testing::sourceFolder() / "cmake/Uninstall.cmake").string()},
                                     folder.path());
    ASSERT_EQ(uninstall.status, 0) << uninstall.standardOutput << uninstall.standardError;
    for (const auto& file : fs::recursive_directory_iterator(prefix))
        EXPECT_FALSE(file.is_regular_file()) << file.path() << " was left behind";
}

} // namespace
} // namespace corvane::desktopInstallTests
