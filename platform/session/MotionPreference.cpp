#include "platform/session/MotionPreference.hpp"

#include "platform/session/BusHandles.hpp"

#include <mutex>
#include <optional>
#include <systemd/sd-bus.h>

namespace corvane::platform {
namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* interfaceNamespace = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";
// A portal that does not answer within this time counts as absent; the caller is usually the
// user interface, which must not hang on it.
constexpr std::uint64_t answerTimeoutMicroseconds = 500'000;

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

// The boolean inside the reply's variant. Portals answer the setting wrapped in one variant or,
// as the older form of the call does, in a variant inside a variant.
std::optional<bool> wrappedBoolean(sd_bus_message* reply) {
    for (int depth = 0; depth < 3; ++depth) {
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(reply, &type, &contents) <= 0)
            return std::nullopt;
        if (type == SD_BUS_TYPE_BOOLEAN) {
            int value = 0;
            if (sd_bus_message_read_basic(reply, SD_BUS_TYPE_BOOLEAN, &value) < 0)
                return std::nullopt;
            return value != 0;
        }
        if (type != SD_BUS_TYPE_VARIANT ||
            sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, contents) < 0)
            return std::nullopt;
    }
    return std::nullopt;
}

// Asks the settings portal on each reading; safe on any thread.
class PortalMotionPreference final : public MotionPreference {
public:
    explicit PortalMotionPreference(Bus bus)
        : bus_(std::move(bus)) {}

    bool reducesMotion() const override {
        const std::lock_guard guard(mutex_);
        BusError error;
        BusMessage reply;
        if (sd_bus_call_method(bus_.get(), portalService, portalPath, settingsInterface, "Read", &error.error,
                               &reply.message, "ss", interfaceNamespace, animationsKey) < 0)
            return false;
        const auto animationsEnabled = wrappedBoolean(reply.message);
        return animationsEnabled.has_value() && !*animationsEnabled;
    }

private:
    mutable std::mutex mutex_;
    Bus bus_;
};

} // namespace

std::unique_ptr<MotionPreference> makeMotionPreference() {
    sd_bus* opened = nullptr;
    if (sd_bus_open_user(&opened) < 0)
        return std::make_unique<UnmanagedMotionPreference>();
    Bus bus(opened);
    sd_bus_set_method_call_timeout(bus.get(), answerTimeoutMicroseconds);
    return std::make_unique<PortalMotionPreference>(std::move(bus));
}

} // namespace corvane::platform
