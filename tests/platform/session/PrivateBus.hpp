#pragma once

#include "tests/support/ChildProgram.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

struct sd_bus;

namespace corvane::testing {

// A private message bus (dbus-daemon) of the test's own, named to the code under test as the
// system or the session bus (through `addressVariable`, "DBUS_SYSTEM_BUS_ADDRESS" or
// "DBUS_SESSION_BUS_ADDRESS") while it lives.
class PrivateBus {
public:
    explicit PrivateBus(std::string addressVariable);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Whether dbus-daemon is installed, so that a private bus can be started at all.
    static bool available();

    TemporaryDirectory folder;
    std::string address;

private:
    std::string addressVariable_;
    std::optional<StartedProgram> daemon_;
};

// A fake service's connection to a bus, served on a thread of its own until it is destroyed.
// `setUp` registers the service's objects and names before serving begins; `eachPass`, when
// given, runs on the serving thread before each round of handling messages (at least every
// 10 ms), for signals the test asks the service to emit.
class BusService {
public:
    BusService(const std::string& address, const std::function<void(sd_bus*)>& setUp,
               std::function<void(sd_bus*)> eachPass = {});
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

private:
    void serve();

    sd_bus* bus_ = nullptr;
    std::function<void(sd_bus*)> eachPass_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

} // namespace corvane::testing
