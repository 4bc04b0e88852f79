// The motion preference against a settings portal of the test's own, on a private message bus
// named to the code under test as the session bus.
#include "platform/session/MotionPreference.hpp"
#include "tests/platform/session/PrivateBus.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <systemd/sd-bus.h>

namespace corvane::platform::motionPreferenceTests {
namespace {

// What the fake portal answers when asked for the animation setting.
enum class Answer {
    // "Doubly wrapped" is a boolean in a variant inside another variant, "wrapped once" a boolean
    // in a single variant. The text answer carries the string "false", which is not a boolean.
    enabledDoublyWrapped,
    disabledDoublyWrapped,
    disabledWrappedOnce,
    disabledAsText,
    notFound
};

// A fake settings portal: answers the animation setting of the interface namespace as told, and
// "not found" for every other setting.
class FakeSettingsPortal {
public:
    explicit FakeSettingsPortal(const std::string& address)
        : service_(address, [this](sd_bus* bus) {
            // The object is registered before the name is requested, so a client that finds the
            // name also finds the object. Passing `this` here is what `read` receives as `self`.
            sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/portal/desktop",
                                     "org.freedesktop.portal.Settings", vtable, this);
            sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0);
        }) {}

    // Called on the test's thread while `read` runs on the service's thread, hence the mutex. The
    // new answer holds from the next request on.
    void answer(Answer next) {
        const std::lock_guard guard(mutex_);
        answer_ = next;
    }

private:
    static int read(sd_bus_message* call, void* self, sd_bus_error* error) {
        const char* space = nullptr;
        const char* key = nullptr;
        // A negative errno returned from a handler makes sd-bus send the caller an error reply.
        if (sd_bus_message_read(call, "ss", &space, &key) < 0)
            return -EINVAL;
        const Answer answer = static_cast<FakeSettingsPortal*>(self)->current();
        if (std::string_view(space) != "org.gnome.desktop.interface" ||
            std::string_view(key) != "enable-animations" || answer == Answer::notFound)
            return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound",
                                    "Requested setting not found");
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(call, &reply);
        switch (answer) {
        case Answer::enabledDoublyWrapped:
        case Answer::disabledDoublyWrapped:
            // Each "v" is followed by the signature of its content: the outer variant holds "v",
            // the inner one "b". The comparison is passed as an int, which is what sd-bus reads
            // for "b".
            sd_bus_message_append(reply, "v", "v", "b", answer == Answer::enabledDoublyWrapped);
            break;
        case Answer::disabledWrappedOnce:
            sd_bus_message_append(reply, "v", "b", 0);
            break;
        // Only disabledAsText gets here, since notFound has returned above.
        default:
            sd_bus_message_append(reply, "v", "s", "false");
            break;
        }
        // With no bus given, the message goes out on the connection it belongs to. Sending takes
        // its own reference, so the one held here is still to be released.
        const int result = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return result;
    }

    Answer current() {
        const std::lock_guard guard(mutex_);
        return answer_;
    }

    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Read", "ss", "v", read, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};

    std::mutex mutex_;
    Answer answer_ = Answer::enabledDoublyWrapped;
    // Declared last, so it is destroyed first: its thread is joined before the mutex and the
    // answer that `read` uses go away.
    corvane::testing::BusService service_;
};

struct MotionPreferenceFixture : ::testing::Test {
    // A skip in SetUp also skips the test body, so the tests may use `bus` without checking it.
    void SetUp() override {
        if (!corvane::testing::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        bus.emplace("DBUS_SESSION_BUS_ADDRESS");
    }
    std::optional<corvane::testing::PrivateBus> bus;
};

TEST_F(MotionPreferenceFixture, MotionIsReducedExactlyWhenThePortalSaysAnimationsAreOff) {
    FakeSettingsPortal portal(bus->address);
    const auto preference = makeMotionPreference();
    // Only a boolean false, at either depth, reduces motion; text and a missing setting leave it
    // allowed. The last case repeats an earlier one after notFound, so a remembered answer would
    // show.
    const struct {
        Answer answer;
        bool reduces;
    } cases[] = {
        {Answer::enabledDoublyWrapped, false},
        {Answer::disabledDoublyWrapped, true},
        {Answer::disabledWrappedOnce, true},
        {Answer::disabledAsText, false},
        {Answer::notFound, false},
        {Answer::disabledDoublyWrapped, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(static_cast<int>(testCase.answer));
        portal.answer(testCase.answer);
        // Read anew each time: a changed setting counts at once.
        EXPECT_EQ(preference->reducesMotion(), testCase.reduces);
    }
}

// The bus runs, but nobody owns the portal's name, so the request has no one to answer it.
TEST_F(MotionPreferenceFixture, WithoutAPortalOnTheBusMotionIsAllowed) {
    EXPECT_FALSE(makeMotionPreference()->reducesMotion());
}

TEST(MotionPreferenceFallback, WithoutASessionBusMotionIsAllowed) {
    // The address names a socket that was never created in a fresh folder, so connecting fails.
    corvane::testing::TemporaryDirectory folder;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);
    EXPECT_FALSE(makeMotionPreference()->reducesMotion());
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
} // namespace corvane::platform::motionPreferenceTests
