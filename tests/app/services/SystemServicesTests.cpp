/*
 * Checks three answers about the surrounding system: whether this is the only running instance,
 * whether an approval script is running, and whether the desktop session can be used. The lock
 * tests work on real files in a temporary folder. The other two pass process lists and session
 * states in directly, so their results do not depend on the machine that runs them.
 */
#include "app/services/SingleInstanceLock.hpp"
#include "app/services/SystemServices.hpp"
#include "platform/session/DesktopSession.hpp"
#include "tests/support/RecordingLogger.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::systemServicesTests {
namespace {

TEST(SingleInstanceLock, OneHolderPerLockFileUntilItEnds) {
    testing::TemporaryDirectory folder;
    const auto lockFile = folder / "support" / "run" / "engine.lock";
    auto log = std::make_shared<testing::RecordingLogger>();

    // Held in an optional so that the test can end it with reset() while the second lock lives on.
    std::optional<SingleInstanceLock> first(std::in_place, log);
    EXPECT_TRUE(first->acquire(lockFile));
    EXPECT_TRUE(first->acquire(lockFile)); // already held: true again
    struct stat status {};
    ASSERT_EQ(::stat((folder / "support" / "run").c_str(), &status), 0);
    // acquire() made the missing folders itself, and the inner one is open to its owner only. The
    // mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    SingleInstanceLock second(log);
    // Both objects belong to one process, so the lock must tell holders apart within a process and
    // not just between processes.
    EXPECT_FALSE(second.acquire(lockFile));
    EXPECT_FALSE(second.held());

    // The holder ended: the file it left behind does not block.
    first.reset();
    EXPECT_TRUE(std::filesystem::exists(lockFile));
    EXPECT_TRUE(second.acquire(lockFile));
    // Being refused because another holder exists is an ordinary outcome and is not logged.
    EXPECT_TRUE(log->lines.empty());
}

TEST(SingleInstanceLock, AFolderThatCannotBeCreatedIsLoggedAndRefused) {
    testing::TemporaryDirectory folder;
    // A plain file takes the name of the parent folder, so "support/run" cannot be created beneath
    // it.
    std::ofstream(folder / "support") << "a file where the folder belongs";
    auto log = std::make_shared<testing::RecordingLogger>();
    SingleInstanceLock lock(log);

    EXPECT_FALSE(lock.acquire(folder / "support" / "run" / "engine.lock"));
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(log->lines[0].first, platform::LogLevel::error);
    // Only the start is compared; the reason after the colon is left open.
    EXPECT_TRUE(
        log->lines[0].second.starts_with("Cannot create " + (folder / "support" / "run").string() + ": "));
}

// Each process is given as its argument list, and one matching argument in any process is enough:
// the second case matches on the middle argument of its second process. The ".bak" and ".shell"
// cases contain the script's name or its beginning but do not end in it.
TEST(AutoApproveScriptDetection, MatchesAnArgumentEndingInTheScriptName) {
    struct Case {
        std::vector<std::vector<std::string>> processes;
        bool running;
    };
    const Case cases[] = {
        {{{"bash", "./iterm-auto-approve.sh"}}, true},
        {{{"zsh"}, {"/bin/sh", "/home/u/bin/iterm-auto-approve.sh", "--fast"}}, true},
        {{{"vim", "iterm-auto-approve.sh.bak"}}, false},
        {{{"grep", "iterm-auto-approve.shell"}}, false},
        {{}, false},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(isITermAutoApproveScriptRunning(testCase.processes), testCase.running);
}

// Reports the state it was given and offers no sleep or wake observation, since the readiness
// check is tested on the state alone.
class FixedSession final : public platform::DesktopSession {
public:
    explicit FixedSession(platform::DesktopSessionState state)
        : state_(state) {}
    platform::DesktopSessionState state() const override { return state_; }
    std::unique_ptr<Observation> observeSleepAndWake(std::function<void()>, std::function<void()>) override {
        return nullptr;
    }

private:
    platform::DesktopSessionState state_;
};

// The first two fields must both be true. The last two are lock flags that may be unknown: one
// known false is enough, as in the first two cases, but a true one refuses even when the other
// says false, and two unknown ones refuse as well.
TEST(DesktopReadiness, NeedsTheOwnersUnlockedConsoleSession) {
    struct Case {
        platform::DesktopSessionState state;
        bool interactive;
    };
    const Case cases[] = {
        {{true, true, false, std::nullopt}, true},
        {{true, true, std::nullopt, false}, true},
        {{true, true, std::nullopt, std::nullopt}, false}, // no lock flag known
        {{false, true, false, false}, false},              // another user's session
        {{true, false, false, false}, false},              // switched away from the console
        {{true, true, false, true}, false},                // the console is locked
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(currentDesktopSessionReadiness(FixedSession(testCase.state)), testCase.interactive);
    // A session that is not managed counts as ready.
    EXPECT_TRUE(currentDesktopSessionReadiness(platform::UnmanagedDesktopSession()));
}

} // namespace
} // namespace corvane::systemServicesTests
