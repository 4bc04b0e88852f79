/*
 * Drives the about view against a real setup coordinator and a legacy file on disk, with scripted
 * answers standing in for the user's confirmation. The file must exist before the coordinator
 * refreshes, and the refresh must be drained before the view is built.
 */
#include "app/SetupCoordinator.hpp"
#include "app/ui/AboutView.hpp"
#include "tests/app/DashboardFixture.hpp"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <fstream>
#include <regex>

namespace corvane::ui::aboutViewTests {
namespace {

using testing::drain;

struct AboutFixture : testing::DashboardFixture {
    void SetUp() override { startRuntime(); }
};

TEST_F(AboutFixture, ShowsTheVersionAndRemovesCorvane1FilesOnlyOnceConfirmed) {
    const auto legacy = paths().legacyFiles()[0];
    std::filesystem::create_directories(legacy.parent_path());
    std::ofstream(legacy) << "old settings";
    SetupCoordinator& setup = *runtime->setup();
    setup.refresh();
    drain(io);
    ASSERT_TRUE(setup.legacyDataPresent().get());

    AboutView view(setup, dialogs());
    view.show();
    EXPECT_EQ(view.version().text().toStdString(), AboutView::versionText());
    // The build's version and its build number: the commit count, or the day of the build.
    EXPECT_TRUE(std::regex_match(AboutView::versionText(), std::regex(R"(\d+\.\d+\.\d+ \(\d+\))")))
        << AboutView::versionText();
    EXPECT_TRUE(view.legacySection().isVisible());
    EXPECT_FALSE(view.messageSection().isVisible());
    testing::saveScreenshot(view, "about-legacy-files");

    // No answer is queued yet, so the question counts as declined and the file must survive.
    view.removeButton().click(); // dismissed
    EXPECT_TRUE(std::filesystem::exists(legacy));
    confirmAnswers.push_back(true);
    view.removeButton().click();
    // The outcome is checked only after the queued work has run.
    drain(io);
    // Two equal entries: the declined click asked the same question as the confirmed one.
    EXPECT_EQ(questions,
              (std::vector<std::string>(2, "confirm: Remove Corvane 1.0's files? / Remove Legacy Files")));
    EXPECT_FALSE(std::filesystem::exists(legacy));
    EXPECT_FALSE(view.legacySection().isVisible());
    EXPECT_TRUE(view.messageSection().isVisible());
    EXPECT_EQ(view.message().text().toStdString(), "Removed Corvane 1.0's files.");
}

} // namespace
} // namespace corvane::ui::aboutViewTests
