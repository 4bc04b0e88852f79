// Where the dashboard's save dialog opens: the user's documents folder, else the home folder,
// whatever folder the program was started in.
#include "app/ui/DashboardDialogs.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <QString>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvane::ui::dashboardDialogsTests {
namespace {

TEST(DashboardDialogs, TheSaveDialogStartsInDocumentsOrElseTheHomeFolder) {
    testing::TemporaryDirectory folder;
    const std::filesystem::path home = folder / "home";
    std::filesystem::create_directories(home);
    const testing::ScopedEnvironment homeVariable("HOME", home.string());
    const testing::ScopedEnvironment configVariable("XDG_CONFIG_HOME", (folder / "config").string());
    const QString name = QStringLiteral("corvane-activity.json");

    EXPECT_EQ(DashboardDialogs::saveStartPath(name).toStdString(), (home / "corvane-activity.json").string());
    std::filesystem::create_directories(home / "Documents");
    EXPECT_EQ(DashboardDialogs::saveStartPath(name).toStdString(),
              (home / "Documents" / "corvane-activity.json").string());
}

} // namespace
} // namespace corvane::ui::dashboardDialogsTests
