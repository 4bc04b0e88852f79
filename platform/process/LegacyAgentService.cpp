/*
 * Supplies a stateless service manager that ignores the agent's name, so its calls may come in any
 * order.
 */
#include "platform/process/LegacyAgentService.hpp"

namespace corvane::platform {
namespace {

class UnregisteredAgentService final : public LegacyAgentService {
public:
    Status status(std::string_view) override { return Status::notRegistered; }
    // The co_return makes this a coroutine; without it, the returned awaitable would be empty.
    boost::asio::awaitable<void> unregister(std::string_view) override { co_return; }
};

} // namespace

std::unique_ptr<LegacyAgentService> makeLegacyAgentService() {
    return std::make_unique<UnregisteredAgentService>();
}

} // namespace corvane::platform
