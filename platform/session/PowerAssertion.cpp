#include "platform/session/PowerAssertion.hpp"

namespace corvane::platform {
namespace {

class NoActivity final : public PowerAssertion::Activity {};

} // namespace

std::unique_ptr<PowerAssertion::Activity> UnmanagedPowerAssertion::preventIdleSleep(std::string_view) {
    return std::make_unique<NoActivity>();
}

std::unique_ptr<PowerAssertion> makePowerAssertion() {
    return std::make_unique<UnmanagedPowerAssertion>();
}

} // namespace corvane::platform
