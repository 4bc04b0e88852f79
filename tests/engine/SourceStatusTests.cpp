/*
 * Checks two values the engine publishes: a source status, with its text, problem flag and
 * equality, and the empty snapshot.
 */
#include "engine/approval/EngineSnapshot.hpp"
#include "engine/approval/SourceStatus.hpp"

#include <gtest/gtest.h>

namespace corvane::sourceStatusTests {
namespace {

TEST(SourceStatus, DescribesEveryCaseAndFlagsOnlyTheProblems) {
    const struct {
        SourceStatus status;
        std::string description;
        bool problem;
    } cases[] = {
        {sourceStatus::Off{}, "Off", false},
        {sourceStatus::Starting{}, "Starting", false},
        {sourceStatus::Ready{"Watching 2 sessions"}, "Watching 2 sessions", false},
        {sourceStatus::NeedsPermission{"Allow Corvane"}, "Allow Corvane", true},
        {sourceStatus::Idle{"iTerm2 is not running"}, "iTerm2 is not running", false},
        {sourceStatus::Degraded{""}, "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(description(c.status), c.description) << c.description;
        // The flag depends on the case, not on having a message: Idle and Ready carry text and are
        // no problem, while NeedsPermission and Degraded are.
        EXPECT_EQ(isProblem(c.status), c.problem) << c.description;
    }
    // Both hold "a", so equality must compare the case as well as the text.
    EXPECT_NE(SourceStatus(sourceStatus::Ready{"a"}), SourceStatus(sourceStatus::Idle{"a"}));
    EXPECT_EQ(SourceStatus(sourceStatus::Ready{"a"}), SourceStatus(sourceStatus::Ready{"a"}));
}

TEST(EngineSnapshot, TheEmptySnapshotIsRunningWithTheDefaultCountdown) {
    const EngineSnapshot& empty = EngineSnapshot::empty();
    // Joined into one expectation, so a failure does not tell which of the three is filled.
    EXPECT_TRUE(empty.prompts.empty() && empty.muted.empty() && empty.sources.empty());
    EXPECT_EQ(empty.pause, PauseState(pauseState::Running{}));
    EXPECT_EQ(empty.countdown, 5.0);
}

} // namespace
} // namespace corvane::sourceStatusTests
