#include "platform/session/IdleClock.hpp"

namespace corvane::platform {

std::unique_ptr<IdleClock> makeIdleClock() {
    return std::make_unique<UnmanagedIdleClock>();
}

} // namespace corvane::platform
