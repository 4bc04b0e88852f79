/*
 * Checks that observers of a value hear about it only when it really changes, and that a
 * connection can be cut from inside its own callback or after its signal has been destroyed.
 */
#include "kit/ChangeSignal.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvane::changeSignalTests {
namespace {

TEST(Published, NotifiesOnlyWhenTheValueChanges) {
    Published<std::optional<std::string>> value;
    int notifications = 0;
    auto connection = value.changed().connect([&] { ++notifications; });

    // A default-made value already holds nullopt, so storing nullopt again is no change.
    EXPECT_FALSE(value.set(std::nullopt));
    EXPECT_TRUE(value.set("Saved"));
    EXPECT_FALSE(value.set("Saved"));
    EXPECT_TRUE(value.set(std::nullopt));
    EXPECT_EQ(notifications, 2);

    connection.disconnect();
    value.set("again");
    EXPECT_EQ(notifications, 2);
}

TEST(ChangeSignal, AnObserverMayDisconnectItselfWhileItIsTold) {
    ChangeSignal signal;
    int first = 0;
    int second = 0;
    // Declared before connecting so that the callback can capture it by reference and cut it
    // during the first notify().
    ChangeSignal::Connection once;
    once = signal.connect([&] {
        ++first;
        once.disconnect();
    });
    auto always = signal.connect([&] { ++second; });
    signal.notify();
    signal.notify();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(ChangeSignal, AConnectionOutlivingItsSignalIsHarmless) {
    ChangeSignal::Connection connection;
    {
        ChangeSignal signal;
        connection = signal.connect([] {});
    }
    connection.disconnect();
}

} // namespace
} // namespace corvane::changeSignalTests
