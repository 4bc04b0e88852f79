/*
 * Talks to logind over a system bus connection: it reads session properties, takes an idle
 * inhibitor and follows two signals. The property helpers give nothing when a call fails, and a
 * time-out can be noted apart from other failures so that sessionState stops asking. The follow
 * methods register a match that hands the caller's function to a C callback, block in processUntil
 * until the stop descriptor is ready or the bus fails, then drop the match. Nothing here locks the
 * connection, so callers have to keep to one thread at a time.
 */
#include "platform/session/LoginManager.hpp"

#include "platform/files/CurrentUser.hpp"
#include "platform/session/BusHandles.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <systemd/sd-bus.h>
#include <time.h>

namespace corvane::platform {
namespace {

constexpr const char* service = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
// "auto" names the caller's own session, or else the user's graphical one.
constexpr const char* sessionPath = "/org/freedesktop/login1/session/auto";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";

// Whether a call's result is an answer; a call that the session manager left unanswered past the
// bus's time-out is noted in `unanswered`, when given.
bool answered(int result, bool* unanswered) {
    if (result == -ETIMEDOUT && unanswered)
        *unanswered = true;
    return result >= 0;
}

std::optional<bool> booleanProperty(sd_bus* bus, const char* name, bool* unanswered = nullptr) {
    BusError error;
    // The bus library stores a 'b' value as an int, so a bool here would be too small for what is
    // written.
    int value = 0;
    if (!answered(sd_bus_get_property_trivial(bus, service, sessionPath, sessionInterface, name, &error.error,
                                              'b', &value),
                  unanswered))
        return std::nullopt;
    return value != 0;
}

std::optional<std::uint64_t> timeProperty(sd_bus* bus, const char* name) {
    BusError error;
    std::uint64_t value = 0;
    if (sd_bus_get_property_trivial(bus, service, sessionPath, sessionInterface, name, &error.error, 't',
                                    &value) < 0)
        return std::nullopt;
    return value;
}

std::optional<uid_t> sessionOwner(sd_bus* bus, bool* unanswered) {
    BusError error;
    BusMessage reply;
    if (!answered(sd_bus_get_property(bus, service, sessionPath, sessionInterface, "User", &error.error,
                                      &reply.message, "(uo)"),
                  unanswered))
        return std::nullopt;
    std::uint32_t owner = 0;
    const char* path = nullptr;
    // Both fields are read to match the signature, though only the id is used. The path points
    // into the reply and is not freed here.
    if (sd_bus_message_read(reply.message, "(uo)", &owner, &path) < 0)
        return std::nullopt;
    return static_cast<uid_t>(owner);
}

int announceSleep(sd_bus_message* message, void* announce, sd_bus_error*) {
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) >= 0)
        (*static_cast<const std::function<void(bool)>*>(announce))(sleeping != 0);
    // Zero leaves the signal open to other handlers on the connection.
    return 0;
}

// The session's own object path: signals come from it, not from the "auto" alias.
std::optional<std::string> sessionObjectPath(sd_bus* bus) {
    BusError error;
    char* id = nullptr;
    if (sd_bus_get_property_string(bus, service, sessionPath, sessionInterface, "Id", &error.error, &id) < 0)
        return std::nullopt;
    char* path = nullptr;
    // The encoding escapes what an object path or its label may not hold, a leading digit
    // included: the id "3" gives "/org/freedesktop/login1/session/_33".
    const int encoded = sd_bus_path_encode("/org/freedesktop/login1/session", id, &path);
    // Freed before the result is checked, so that both ways out release it.
    std::free(id);
    if (encoded < 0)
        return std::nullopt;
    std::string result(path);
    std::free(path);
    return result;
}

// A PropertiesChanged signal of the session: announces the new Active value when it carries one.
int announceActive(sd_bus_message* message, void* announce, sd_bus_error*) {
    const char* interface = nullptr;
    // The signal starts with the name of the interface whose properties changed; those of other
    // interfaces are ignored.
    if (sd_bus_message_read(message, "s", &interface) < 0 || std::string_view(interface) != sessionInterface)
        return 0;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return 0;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0)
            return 0;
        if (std::string_view(name) == "Active") {
            int active = 0;
            if (sd_bus_message_read(message, "v", "b", &active) >= 0)
                (*static_cast<const std::function<void(bool)>*>(announce))(active != 0);
            return 0;
        }
        // The value has to be skipped before the entry can be left, and the entry left before the
        // next one can be entered.
        if (sd_bus_message_skip(message, "v") < 0 || sd_bus_message_exit_container(message) < 0)
            return 0;
    }
    return 0;
}

} // namespace

std::unique_ptr<LoginManager> LoginManager::connect() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return nullptr;
    // From here on the manager owns the bus, so the early return below closes it too.
    auto manager = std::make_unique<LoginManager>(Token{}, bus);
    // The library's own time-out is 25 s a call; logind answers within milliseconds when it answers.
    sd_bus_set_method_call_timeout(
        bus, static_cast<std::uint64_t>(std::chrono::microseconds(answerTimeout).count()));
    // Reading Active is the probe: a bus that opens but gives no answer for the session counts as
    // no manager at all.
    if (!booleanProperty(bus, "Active"))
        return nullptr;
    return manager;
}

LoginManager::~LoginManager() {
    sd_bus_flush_close_unref(bus_);
}

DesktopSessionState LoginManager::sessionState() {
    // Once one question goes unanswered the others are not asked: a look costs one time-out at most.
    bool unanswered = false;
    DesktopSessionState state;
    // An owner that cannot be read is an empty optional, which compares unequal to a user id, so
    // ownerMatches is then false.
    state.ownerMatches = sessionOwner(bus_, &unanswered) == realUserID();
    if (!unanswered)
        state.onConsole = booleanProperty(bus_, "Active", &unanswered);
    if (!unanswered)
        state.sessionLocked = booleanProperty(bus_, "LockedHint", &unanswered);
    state.unanswered = unanswered;
    return state;
}

std::optional<double> LoginManager::idleSeconds() {
    const auto idle = booleanProperty(bus_, "IdleHint");
    if (!idle)
        return std::nullopt;
    if (!*idle)
        return 0.0;
    const auto since = timeProperty(bus_, "IdleSinceHint"); // microseconds of the wall clock
    timespec now{};
    // A hint time of 0 gives nothing, instead of an idle time counted from the epoch.
    if (!since || *since == 0 || clock_gettime(CLOCK_REALTIME, &now) != 0)
        return std::nullopt;
    const double nowMicroseconds =
        static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
    // A hint set 90,000,000 microseconds ago gives 90.0. If the wall clock was set back since, the
    // difference can be negative and is raised to 0.
    return std::max(0.0, (nowMicroseconds - static_cast<double>(*since)) / 1e6);
}

std::optional<FileDescriptor> LoginManager::inhibitIdle(std::string_view why) {
    // The call reads this argument as a C string, and a string_view need not end in a null byte,
    // hence the copy.
    const std::string reason(why);
    BusError error;
    BusMessage reply;
    if (sd_bus_call_method(bus_, service, managerPath, managerInterface, "Inhibit", &error.error,
                           &reply.message, "ssss", "idle", "Corvane", reason.c_str(), "block") < 0)
        return std::nullopt;
    int descriptor = -1;
    if (sd_bus_message_read(reply.message, "h", &descriptor) < 0)
        return std::nullopt;
    // The reply owns its descriptor; the inhibition lasts as long as our own copy is open.
    const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        return std::nullopt;
    return FileDescriptor(copy);
}

void LoginManager::followSleep(const std::function<void(bool sleeping)>& announce, int stop) {
    sd_bus_slot* slot = nullptr;
    // The const is cast away just to fit the void pointer; the callback casts it back. The match
    // borrows `announce`, so it must be dropped before this method returns.
    if (sd_bus_match_signal(bus_, &slot, service, managerPath, managerInterface, "PrepareForSleep",
                            announceSleep, const_cast<std::function<void(bool)>*>(&announce)) < 0)
        return;
    processUntil(stop);
    sd_bus_slot_unref(slot);
}

void LoginManager::followActive(const std::function<void(bool active)>& announce, int stop) {
    const std::optional<std::string> path = sessionObjectPath(bus_);
    if (!path)
        return;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(bus_, &slot, service, path->c_str(), "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", announceActive,
                            const_cast<std::function<void(bool)>*>(&announce)) < 0)
        return;
    processUntil(stop);
    sd_bus_slot_unref(slot);
}

void LoginManager::processUntil(int stop) {
    for (;;) {
        const int processed = sd_bus_process(bus_, nullptr);
        if (processed < 0)
            break;
        // A positive result means that more may be waiting. Polling before the queue is drained
        // could sleep on messages already read from the socket.
        if (processed > 0)
            continue;
        // Built anew on each round, since the events the library waits for can change, for example
        // while it has output to write.
        pollfd waits[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                           {stop, POLLIN, 0}};
        if (waits[0].fd < 0 || waits[0].events < 0)
            break;
        // An interrupted wait is no failure: revents is still 0, so the loop goes round again.
        if (poll(waits, 2, -1) < 0 && errno != EINTR)
            break;
        // Looked at once the bus has nothing left to process, so signals already queued are
        // delivered before the loop ends.
        if (waits[1].revents != 0)
            break;
    }
}

} // namespace corvane::platform
