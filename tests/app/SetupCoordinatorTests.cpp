/*
 * Drives a SetupCoordinator through helper updates, hook installation and removal, automation
 * permission and legacy cleanup, with its paths in a temporary directory. A small shell script
 * stands in for the bundled helper, and lambdas answer for the system's automation services.
 * Installing and removing both take two steps: a prepare call publishes a plan, and the later call
 * acts on that plan or does nothing without one. Results are read from the coordinator's
 * observable values; those that arrive asynchronously, the self-test and the automation answer,
 * need the main context to be run until they appear.
 */
#include "app/SetupCoordinator.hpp"
#include "tests/app/AppTestSupport.hpp"
#include "tests/support/RecordingLogger.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace corvane::setupCoordinatorTests {
namespace {

namespace asio = boost::asio;
using State = ClaudeHookInstaller::State;

// Exits with 0 only when its first argument is --self-test and with 1 otherwise, so a passing
// self-test also shows that the helper was started with the right argument.
const std::string answeringHelper = "#!/bin/sh\n[ \"$1\" = --self-test ] && exit 0\nexit 1\n";

// Member order matters here: locations is built from folder, so folder must be declared first.
// Destruction runs in reverse, which releases this reference to the coordinator before the
// executors and the directory go.
struct SetupFixture : ::testing::Test {
    testing::TemporaryDirectory folder;
    asio::io_context main;
    asio::thread_pool background{1};
    std::shared_ptr<testing::RecordingLogger> hooksLog = std::make_shared<testing::RecordingLogger>();
    std::vector<bool> automationAsks;
    // Read each time the check lambda runs, so a test can change the answer after the coordinator
    // has been created.
    AutomationPermission automationAnswer = AutomationPermission::granted;
    int privacySettingsOpened = 0;
    SetupCoordinator::Locations locations{AppPaths(folder / "support"), folder / "claude" / "settings.json",
                                          folder / "bundle" / "corvane-hook"};
    std::shared_ptr<SetupCoordinator> setup;

    SetupFixture() {
        testing::writeScript(locations.bundledHelper, answeringHelper);
        // Both lambdas capture the fixture itself, so neither may run once its members are gone.
        AutomationServices automation{.check =
                                          [this](std::string_view bundle, bool ask) {
                                              EXPECT_EQ(bundle, "com.googlecode.iterm2");
                                              automationAsks.push_back(ask);
                                              return automationAnswer;
                                          },
                                      .openPrivacySettings = [this] { ++privacySettingsOpened; }};
        setup = SetupCoordinator::create(main.get_executor(), background.get_executor(), locations, hooksLog,
                                         std::move(automation));
    }
    // The destructor's body runs before any member is destroyed, so joining here lets background
    // work finish while the state it may use still exists.
    ~SetupFixture() override { background.join(); }

    const std::filesystem::path installedHelper() const { return locations.paths.helper(); }
    std::string settingsText() const {
        std::ifstream file(locations.claudeSettings, std::ios::binary);
        // Reads the bytes unchanged, so comparisons notice any rewrite; a file that cannot be
        // opened gives an empty string.
        return {std::istreambuf_iterator<char>(file), {}};
    }
};

TEST_F(SetupFixture, TheHelperIsRefreshedOnlyWhileAHookUsesIt) {
    setup->refresh();
    setup->updateHelperIfNeeded(false);
    EXPECT_FALSE(std::filesystem::exists(installedHelper()));

    setup->updateHelperIfNeeded(true); // Cursor's hooks name it
    EXPECT_TRUE(std::filesystem::exists(installedHelper()));
    EXPECT_EQ(hooksLog->messages(), std::vector<std::string>{"Updated the hook helper"});
    setup->updateHelperIfNeeded(true); // identical: nothing copied, nothing logged
    EXPECT_EQ(hooksLog->lines.size(), 1u);

    // With the source and the installed copy both gone, the update has nothing to copy from and
    // must report a failure through message().
    std::filesystem::remove(locations.bundledHelper);
    std::filesystem::remove(installedHelper());
    setup->updateHelperIfNeeded(true);
    // Asserted rather than expected, because the next lines dereference the message.
    ASSERT_TRUE(setup->message().get());
    EXPECT_TRUE(setup->message().get()->starts_with("Could not update the hook helper: "))
        << *setup->message().get();
}

TEST_F(SetupFixture, InstallingPutsTheHookInPlaceAndRunsTheHelpersSelfTest) {
    setup->prepareHookPlan();
    ASSERT_TRUE(setup->hookPlan().get());
    EXPECT_EQ(setup->hookPlan().get()->added, ClaudeHookInstaller::command(installedHelper()));

    setup->install();
    // A successful install uses up the plan, whereas a failed one leaves it for the user to see.
    EXPECT_FALSE(setup->hookPlan().get());
    EXPECT_EQ(setup->message().get(),
              "Installed. Sessions started from now on use it; restart running agents to pick it up.");
    EXPECT_EQ(setup->hookState().get(), State::installed);
    // The helper answers its self-test; a missing one fails it.
    testing::runUntil(main, [&] { return setup->selfTestPassed().get() == true; });

    std::filesystem::remove(installedHelper());
    setup->selfTest();
    // Starting a self-test clears the previous result at once, so the earlier true cannot be taken
    // for the new answer.
    EXPECT_EQ(setup->selfTestPassed().get(), std::nullopt);
    // An empty optional does not equal false, so this waits for a real failure and not merely for
    // the cleared result.
    testing::runUntil(main, [&] { return setup->selfTestPassed().get() == false; });
}

TEST_F(SetupFixture, AFailedInstallKeepsThePlanAndShowsTheError) {
    // The review said that no settings file existed: one that appeared since is not written to.
    setup->prepareHookPlan();
    ASSERT_TRUE(setup->hookPlan().get());
    EXPECT_FALSE(setup->hookPlan().get()->settingsExist);
    std::filesystem::create_directories(folder / "claude");
    // The link's target does not exist. A check that follows links would still find no settings
    // file, yet the install has to notice that something now occupies the path.
    std::filesystem::create_symlink(folder / "elsewhere.json", locations.claudeSettings);
    const auto stale = setup->hookPlan().get();
    setup->install();
    EXPECT_EQ(setup->hookPlan().get(), stale);
    // The expected text comes from the error type itself, so rewording the message does not break
    // this test.
    EXPECT_EQ(setup->message().get(), std::string(HookInstallError(HookInstallError::Kind::changed).what()));

    // Reviewed again, the link is refused.
    setup->prepareHookPlan();
    const auto plan = setup->hookPlan().get();
    setup->install();
    EXPECT_EQ(setup->hookPlan().get(), plan);
    EXPECT_EQ(setup->message().get(), std::string(HookInstallError(HookInstallError::Kind::symlink).what()));
    EXPECT_EQ(setup->hookState().get(), State::notInstalled);
    // Shows that neither attempt wrote through the link, which would have created its target.
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere.json"));
}

TEST_F(SetupFixture, OnlyTheReviewedPlanIsInstalled) {
    setup->install(); // nothing under review: nothing is written
    EXPECT_FALSE(std::filesystem::exists(locations.claudeSettings));

    setup->prepareHookPlan();
    const auto reviewed = setup->hookPlan().get();
    // After the review an entry of the first release appears: installing now would remove it too.
    std::filesystem::create_directories(folder / "claude");
    const std::string changed =
        R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"/old/CorvaneHook --corvane-hook-v1"}]}]}})";
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before install() reads it.
    std::ofstream(locations.claudeSettings) << changed;
    setup->install();
    EXPECT_EQ(setup->message().get(), "Claude settings changed while Corvane was updating them. Try again.");
    EXPECT_EQ(setup->hookPlan().get(), reviewed);
    // The refused install must leave the file byte for byte as it was, including the old entry.
    EXPECT_EQ(settingsText(), changed);

    // A fresh review of the changed file installs.
    setup->prepareHookPlan();
    // The map counts removed entries by event name: the single old command under Stop gives
    // {"Stop", 1}.
    EXPECT_EQ(setup->hookPlan().get()->removed, (std::map<std::string, int>{{"Stop", 1}}));
    setup->install();
    EXPECT_EQ(setup->hookState().get(), State::installed);
}

TEST_F(SetupFixture, RemovingTheHookWaitsForItsConfirmation) {
    setup->prepareHookPlan();
    setup->install();
    ASSERT_EQ(setup->hookState().get(), State::installed);
    const std::string installed = settingsText();

    setup->removeHook(); // not confirmed: nothing happens
    setup->prepareHookRemoval();
    ASSERT_TRUE(setup->hookRemoval().get());
    // Installing added one entry under PermissionRequest, so the removal plan counts exactly that
    // one.
    EXPECT_EQ(setup->hookRemoval().get()->removed, (std::map<std::string, int>{{"PermissionRequest", 1}}));
    EXPECT_EQ(setup->hookRemoval().get()->settingsURL, locations.claudeSettings);
    setup->cancelHookRemoval();
    // Cancelling discarded the pending removal, so this call has nothing to act on, and the
    // settings text and state stay as they were.
    setup->removeHook();
    EXPECT_EQ(settingsText(), installed);
    EXPECT_EQ(setup->hookState().get(), State::installed);

    setup->prepareHookRemoval();
    setup->removeHook();
    EXPECT_EQ(setup->message().get(), "Removed Corvane's hook from Claude Code's settings.");
    EXPECT_EQ(setup->hookState().get(), State::notInstalled);
    EXPECT_FALSE(setup->hookRemoval().get());
}

TEST_F(SetupFixture, AutomationIsCheckedWithoutAskingAndRequestedByAsking) {
    setup->refresh();
    testing::runUntil(main, [&] { return setup->automation().get() == AutomationPermission::granted; });
    EXPECT_EQ(privacySettingsOpened, 0);

    automationAnswer = AutomationPermission::denied;
    setup->requestAutomation();
    testing::runUntil(main, [&] { return setup->automation().get() == AutomationPermission::denied; });
    // The false comes from refresh(), which only looks, and the true from requestAutomation(),
    // which may prompt the user.
    EXPECT_EQ(automationAsks, (std::vector<bool>{false, true}));
    // The count was still 0 after the granted check; the denied request raises it to 1.
    EXPECT_EQ(privacySettingsOpened, 1);
}

TEST_F(SetupFixture, RemovingTheFirstReleasesFilesClearsThem) {
    std::filesystem::create_directories(locations.paths.root());
    std::ofstream(locations.paths.root() / "activity.json") << "[]";
    std::filesystem::create_directories(locations.paths.root() / "settings.encrypted"); // a folder counts too
    setup->refresh();
    EXPECT_TRUE(setup->legacyDataPresent().get());

    setup->removeLegacyFiles();
    EXPECT_EQ(setup->message().get(), "Removed Corvane 1.0's files.");
    // The flag is already cleared when removeLegacyFiles() returns, without another refresh().
    EXPECT_FALSE(setup->legacyDataPresent().get());
    EXPECT_FALSE(std::filesystem::exists(locations.paths.root() / "activity.json"));
}

} // namespace
} // namespace corvane::setupCoordinatorTests
