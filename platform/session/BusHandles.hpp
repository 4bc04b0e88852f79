#pragma once

#include <systemd/sd-bus.h>

namespace corvane::platform {

// An error and a reply message of the system's bus library, released when they go away.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error); }
};

struct BusMessage {
    sd_bus_message* message = nullptr;
    BusMessage() = default;
    BusMessage(const BusMessage&) = delete;
    BusMessage& operator=(const BusMessage&) = delete;
    ~BusMessage() { sd_bus_message_unref(message); }
};

} // namespace corvane::platform
