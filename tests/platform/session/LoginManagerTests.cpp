// The logind stand-ins against a session manager of the test's own: a private message bus
// (dbus-daemon) on which a fake logind answers, named to the code under test as the system bus.
#include "platform/files/CurrentUser.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/session/IdleClock.hpp"
#include "platform/session/PowerAssertion.hpp"
#include "tests/platform/session/PrivateBus.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace corvane::platform::loginManagerTests {
namespace {

using namespace std::chrono_literals;

// What the fake logind reports of the session, read by sd-bus at the members' offsets.
struct SessionProperties {
    int active = 1;
    int locked = 0;
    int idle = 0;
    std::uint64_t idleSince = 0;
    std::uint32_t owner = static_cast<std::uint32_t>(realUserID());
};

int readOwner(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* properties,
              sd_bus_error*) {
    return sd_bus_message_append(reply, "(uo)", static_cast<SessionProperties*>(properties)->owner,
                                 "/org/freedesktop/login1/user/_1");
}

// A fake logind on its own connection and thread. It answers the session's properties, hands out
// one end of a pipe for every idle inhibition (keeping the other, to see it closed), and emits the
// sleep signal when asked.
class FakeLogind {
public:
    explicit FakeLogind(const std::string& address)
        : service_(
              address,
              [this](sd_bus* bus) {
                  sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1/session/auto",
                                           "org.freedesktop.login1.Session", sessionVtable, &properties);
                  sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", managerVtable, this);
                  sd_bus_request_name(bus, "org.freedesktop.login1", 0);
              },
              [this](sd_bus* bus) {
                  // A stalled session manager reads nothing: every call waits unanswered. It
                  // says so once parked, so that stall() returns only when no call can slip by.
                  if (stalled_) {
                      parked_ = true;
                      parked_.notify_all();
                      stalled_.wait(true);
                      parked_ = false;
                  }
                  if (const int sleeping = pendingSleep_.exchange(-1); sleeping >= 0)
                      sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                         "PrepareForSleep", "b", sleeping);
              }) {}
    ~FakeLogind() {
        stall(false);
        const std::lock_guard guard(mutex_);
        for (const int end : inhibitions_)
            ::close(end);
    }

    void announceSleep(bool sleeping) { pendingSleep_ = sleeping ? 1 : 0; }
    // While stalled, the session manager reads nothing and answers nothing; stalling returns once
    // its thread has stopped reading, so that a call made after it is never answered.
    void stall(bool stalled) {
        stalled_ = stalled;
        stalled_.notify_all();
        if (stalled)
            parked_.wait(false);
    }

    std::vector<std::string> inhibitArguments() {
        const std::lock_guard guard(mutex_);
        return arguments_;
    }
    // Whether the client has closed every inhibition it was given.
    bool inhibitionsReleased() {
        const std::lock_guard guard(mutex_);
        for (const int end : inhibitions_) {
            pollfd wait{end, POLLIN, 0};
            if (::poll(&wait, 1, 0) != 1 || (wait.revents & POLLHUP) == 0)
                return false;
        }
        return true;
    }

    SessionProperties properties;

private:
    std::atomic<bool> stalled_ = false;
    std::atomic<bool> parked_ = false; // the serving thread waits out a stall

    static int inhibit(sd_bus_message* call, void* self, sd_bus_error*) {
        auto& fake = *static_cast<FakeLogind*>(self);
        const char* texts[4]{};
        sd_bus_message_read(call, "ssss", &texts[0], &texts[1], &texts[2], &texts[3]);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return -errno;
        {
            const std::lock_guard guard(fake.mutex_);
            fake.arguments_.assign(std::begin(texts), std::end(texts));
            fake.inhibitions_.push_back(ends[0]);
        }
        const int result = sd_bus_reply_method_return(call, "h", ends[1]);
        ::close(ends[1]); // the reply carries its own copy
        return result;
    }

    static constexpr sd_bus_vtable sessionVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Active", "b", nullptr, offsetof(SessionProperties, active), 0),
        SD_BUS_PROPERTY("LockedHint", "b", nullptr, offsetof(SessionProperties, locked), 0),
        SD_BUS_PROPERTY("IdleHint", "b", nullptr, offsetof(SessionProperties, idle), 0),
        SD_BUS_PROPERTY("IdleSinceHint", "t", nullptr, offsetof(SessionProperties, idleSince), 0),
        SD_BUS_PROPERTY("User", "(uo)", readOwner, 0, 0),
        SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable managerVtable[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, 0),
        SD_BUS_SIGNAL("PrepareForSleep", "b", 0), SD_BUS_VTABLE_END};

    std::atomic<int> pendingSleep_ = -1;
    std::mutex mutex_;
    std::vector<std::string> arguments_;
    std::vector<int> inhibitions_;
    // Last, so that it stops serving before the state above goes away.
    corvane::testing::BusService service_;
};

using corvane::testing::eventually;

struct LogindFixture : ::testing::Test {
    void SetUp() override {
        if (!corvane::testing::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        bus.emplace("DBUS_SYSTEM_BUS_ADDRESS");
        logind.emplace(bus->address);
    }
    std::optional<corvane::testing::PrivateBus> bus;
    std::optional<FakeLogind> logind;
};

TEST_F(LogindFixture, TheSessionIsTheUsersOwnActiveAndUnlockedOne) {
    const auto session = makeDesktopSession();
    EXPECT_EQ(session->state(), (DesktopSessionState{true, true, false, std::nullopt}));

    logind->properties.locked = 1;
    logind->properties.owner = realUserID() + 1;
    EXPECT_EQ(session->state(), (DesktopSessionState{false, true, true, std::nullopt}));
}

// A session manager that does not answer leaves the look unanswered after one short time-out, not
// one of the library's own 25 s for each of its questions; it is asked again once it answers.
TEST_F(LogindFixture, ASessionManagerThatDoesNotAnswerLeavesTheStateUnansweredAfterOneTimeOut) {
    const auto session = makeDesktopSession();
    logind->stall(true);
    const DesktopSessionState unanswered = session->state();
    EXPECT_TRUE(unanswered.unanswered);
    EXPECT_FALSE(unanswered.ownerMatches);
    EXPECT_EQ(unanswered.onConsole, std::nullopt) << "not asked after the first question went unanswered";
    EXPECT_EQ(unanswered.sessionLocked, std::nullopt);

    logind->stall(false);
    // The calls left unanswered may still be answered late; the look after them is answered.
    EXPECT_TRUE(corvane::testing::eventually([&] {
        return session->state() == DesktopSessionState{true, true, false, std::nullopt};
    }));
}

TEST_F(LogindFixture, IdleTimeCountsFromWhenTheSessionWentIdle) {
    const auto clock = makeIdleClock();
    EXPECT_EQ(clock->idleSeconds(), 0.0);

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    logind->properties.idle = 1;
    logind->properties.idleSince = static_cast<std::uint64_t>(now.tv_sec - 42) * 1000000;
    const auto idle = clock->idleSeconds();
    ASSERT_TRUE(idle);
    EXPECT_NEAR(*idle, 42.0, 2.0);
}

TEST_F(LogindFixture, KeepingAwakeHoldsAnIdleInhibitionUntilTheActivityEnds) {
    const auto power = makePowerAssertion();
    auto activity = power->preventIdleSleep("Corvane is counting down an agent prompt");
    EXPECT_EQ(
        logind->inhibitArguments(),
        (std::vector<std::string>{"idle", "Corvane", "Corvane is counting down an agent prompt", "block"}));
    EXPECT_FALSE(logind->inhibitionsReleased());
    activity.reset();
    EXPECT_TRUE(eventually([&] { return logind->inhibitionsReleased(); }));
}

TEST_F(LogindFixture, SleepAndWakeAreAnnouncedUntilTheObservationEnds) {
    std::atomic<int> sleeps = 0;
    std::atomic<int> wakes = 0;
    const auto session = makeDesktopSession();
    auto observation = session->observeSleepAndWake([&] { ++sleeps; }, [&] { ++wakes; });

    // Announced until heard: the observer starts following the signal on its own thread.
    EXPECT_TRUE(eventually([&] {
        logind->announceSleep(true);
        return sleeps > 0;
    }));
    EXPECT_EQ(wakes, 0);
    EXPECT_TRUE(eventually([&] {
        logind->announceSleep(false);
        return wakes > 0;
    }));
    observation.reset();
}

TEST(LoginManagerFallback, WithoutASessionManagerTheMachineCountsAsUnmanaged) {
    corvane::testing::TemporaryDirectory folder;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);
    EXPECT_EQ(makeDesktopSession()->state(), UnmanagedDesktopSession().state());
    EXPECT_EQ(makeIdleClock()->idleSeconds(), 0.0);
    EXPECT_NE(makePowerAssertion()->preventIdleSleep("reason"), nullptr);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
} // namespace corvane::platform::loginManagerTests
