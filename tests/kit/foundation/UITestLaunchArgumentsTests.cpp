/*
 * Checks how a list of launch arguments becomes fixed switches and flags grouped by application
 * name. Both readings apply to the same argument, so one that sets a switch can also appear as a
 * flag. Switches are read as fields, and flags through the map or through containsAppFlag.
 */
#include "kit/foundation/UITestLaunchArguments.hpp"

#include <gtest/gtest.h>

namespace corvane::uITestLaunchArgumentsTests {
namespace {

using Flags = std::map<std::string, std::set<std::string>>;

TEST(UITestLaunchArguments, SwitchesAreSetByTheirExactArgumentsOnly) {
    const UITestLaunchArguments testing({"corvane", "--ui-testing"});
    UITestLaunchArguments expected;
    expected.skipSplash = true;
    // Comparing the whole values shows that no other switch was set and that the unknown argument
    // "corvane" left no trace.
    EXPECT_EQ(testing, expected);

    const UITestLaunchArguments all({"UITEST_SKIP_BRANDED_LAUNCH", "UITEST_RESET_STATE",
                                     "UITEST_SCREENSHOT_MODE", "UITEST_SEEDED_DATA", "UITEST_DEGRADED_START",
                                     "UITEST_PERMISSION_DENIED"});
    EXPECT_TRUE(all.skipSplash && all.resetState && all.screenshotMode && all.seededData &&
                all.degradedStart && all.permissionDenied);

    // Each differs from a real argument only by letter case, an added value or a trailing space.
    for (const char* near : {"--UI-TESTING", "--ui-testing=1", "uitest_reset_state", "UITEST_RESET_STATE "}) {
        SCOPED_TRACE(near);
        EXPECT_FALSE(UITestLaunchArguments({near}).skipSplash);
        EXPECT_FALSE(UITestLaunchArguments({near}).resetState);
    }
}

TEST(UITestLaunchArguments, PrefixedArgumentsAddAFlagUnderAnApplicationName) {
    // The name is the piece after the prefix up to the next underscore, and the flag is what
    // follows: UITEST_SAMPLE_FAST_SYNC gives FAST_SYNC under SAMPLE. Without both parts nothing is
    // added, and repeats collapse in the set.
    const struct {
        std::vector<std::string> arguments;
        Flags flags;
    } cases[] = {
        {{"UITEST_SAMPLE_FAST_SYNC"}, {{"SAMPLE", {"FAST_SYNC"}}}},
        {{"UITEST_RESET_STATE"}, {{"RESET", {"STATE"}}}},
        {{"UITEST_SAMPLE"}, {}},
        {{"UITEST_SAMPLE_"}, {}},
        {{"uitest_sample_fast_sync"}, {}},
        {{"UITEST__SAMPLE_A"}, {{"SAMPLE", {"A"}}}},  // empty pieces before the name are skipped
        {{"UITEST_SAMPLE__A"}, {{"SAMPLE", {"_A"}}}}, // the flag is the whole rest
        {{"UITEST_A_X", "UITEST_A_Y", "UITEST_B_X", "UITEST_A_X"}, {{"A", {"X", "Y"}}, {"B", {"X"}}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.arguments.front());
        EXPECT_EQ(UITestLaunchArguments(testCase.arguments).appFlags, testCase.flags);
    }
    const UITestLaunchArguments resetting({"UITEST_RESET_STATE"});
    EXPECT_TRUE(resetting.resetState);
    // The flag comes first and the application name second; the same argument has also set the
    // switch above.
    EXPECT_TRUE(resetting.containsAppFlag("state", "reset"));
}

TEST(UITestLaunchArguments, AppFlagsAreLookedUpInUpperCase) {
    const UITestLaunchArguments arguments({"UITEST_SAMPLE_FAST_SYNC", "UITEST_Straße_x"});
    EXPECT_TRUE(arguments.containsAppFlag("fast_sync", "sample"));
    EXPECT_TRUE(arguments.containsAppFlag("FAST_SYNC", "Sample"));
    // A flag must match as a whole; the beginning of FAST_SYNC is not enough.
    EXPECT_FALSE(arguments.containsAppFlag("fast", "sample"));
    EXPECT_FALSE(arguments.containsAppFlag("fast_sync", "other"));
    // Names stored in another case never match.
    EXPECT_FALSE(arguments.containsAppFlag("x", "Straße"));
    EXPECT_FALSE(UITestLaunchArguments({"UITEST_sample_FAST"}).containsAppFlag("fast", "sample"));
}

TEST(UITestLaunchArguments, CurrentReadsThisProcesssArguments) {
    // The test program runs without any of the arguments.
    EXPECT_EQ(UITestLaunchArguments::current(), UITestLaunchArguments());
}

} // namespace
} // namespace corvane::uITestLaunchArgumentsTests
