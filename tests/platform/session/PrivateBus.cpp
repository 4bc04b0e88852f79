/*
 * Runs a dbus-daemon on a socket in a temporary folder and serves fake services on it. The bus is
 * started from a configuration written on the spot, probed until it accepts a client, and only
 * then named in the environment variable. A service connects and registers on the caller's thread,
 * then leaves its connection to its own thread until that thread is joined.
 */
#include "tests/platform/session/PrivateBus.hpp"

#include "tests/support/Patience.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <systemd/sd-bus.h>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* daemonProgram = "/usr/bin/dbus-daemon";

// Whether a client can connect to the bus at the address now.
bool reachable(const std::string& address) {
    sd_bus* probe = nullptr;
    sd_bus_new(&probe);
    sd_bus_set_address(probe, address.c_str());
    sd_bus_set_bus_client(probe, 1);
    // Starting fails while nothing listens on the socket. The probe is released either way.
    const bool started = sd_bus_start(probe) >= 0;
    sd_bus_flush_close_unref(probe);
    return started;
}

} // namespace

PrivateBus::PrivateBus(std::string addressVariable)
    : addressVariable_(std::move(addressVariable)) {
    const auto socket = folder / "bus";
    std::ofstream(folder / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>custom</type><listen>unix:path="
        << socket.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
           "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    std::filesystem::create_directories(folder / "daemon");
    // With --nofork the daemon stays the very process started here, so `daemon_` holds the right
    // one.
    daemon_.emplace(daemonProgram,
                    ProgramOptions{{"--nofork", "--config-file=" + (folder / "bus.conf").string()},
                                   {{"PATH", "/usr/bin:/bin"}},
                                   std::string()},
                    folder / "daemon");
    address = "unix:path=" + socket.string();
    // The socket file appears before the daemon accepts clients on it.
    eventually([&] { return reachable(address); });
    ::setenv(addressVariable_.c_str(), address.c_str(), 1);
}

// The variable is cleared before the members are destroyed, so it never names a daemon that
// `daemon_` has already let go.
PrivateBus::~PrivateBus() {
    ::unsetenv(addressVariable_.c_str());
}

bool PrivateBus::available() {
    return std::filesystem::exists(daemonProgram);
}

BusService::BusService(const std::string& address, const std::function<void(sd_bus*)>& setUp,
                       std::function<void(sd_bus*)> eachPass)
    : eachPass_(std::move(eachPass)) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    // Must be set before the start; without it, replies could not carry file descriptors.
    sd_bus_negotiate_fds(bus_, 1);
    if (sd_bus_start(bus_) < 0) {
        // The destructor does not run when the constructor throws, so the connection is released
        // here.
        sd_bus_flush_close_unref(bus_);
        throw std::runtime_error("a fake service cannot reach the bus");
    }
    setUp(bus_);
    // Started last, because an sd-bus connection must not be used from two threads at once.
    thread_ = std::thread([this] { serve(); });
}

BusService::~BusService() {
    // Noticed after the current wait, so the join takes about 10 ms at most when the handlers
    // return promptly.
    stopping_ = true;
    thread_.join();
    sd_bus_flush_close_unref(bus_);
}

void BusService::serve() {
    while (!stopping_) {
        if (eachPass_)
            eachPass_(bus_);
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        // In microseconds: the 10 ms limit lets `eachPass_` and `stopping_` be looked at even when
        // no message arrives.
        sd_bus_wait(bus_, 10000);
    }
}

} // namespace corvane::testing
