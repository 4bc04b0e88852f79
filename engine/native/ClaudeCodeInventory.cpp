#include "engine/native/ClaudeCodeInventory.hpp"

#include "domain/core/Clock.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "platform/async/RunOn.hpp"

#include <boost/asio/this_coro.hpp>
#include <stop_token>

namespace corvane {
asio::awaitable<AccountContext> readClaudeCodeAccount(asio::any_io_executor executor,
                                                      std::shared_ptr<const ClaudeCodeAccountSource> source) {
    return runOn(executor, [source]() -> asio::awaitable<AccountContext> {
        auto stop = std::make_shared<std::stop_source>();
        asio::cancellation_slot slot = (co_await asio::this_coro::cancellation_state).slot();
        if (slot.is_connected())
            slot.assign([stop](asio::cancellation_type) { stop->request_stop(); });
        try {
            AccountContext account = source->read(stop->get_token());
            if (slot.is_connected())
                slot.clear();
            co_return account;
        } catch (...) {
            if (slot.is_connected())
                slot.clear();
            throw;
        }
    });
}

asio::awaitable<void> publishClaudeCodeAccount(AccountRoutingEngine& routing, AccountContext account) {
    // Named values: GCC 12 frees a braced temporary of a co_await expression too early.
    const AgentCapability capability{false,
                                     "Claude native usage and execution require independent qualification"};
    const std::optional<WorkAllowance> noAllowance;
    try {
        co_await routing.discovered(std::move(account), noAllowance, capability);
    } catch (...) {
        // The routing engine reports its own state; a refused registration is tried again at the
        // next read.
    }
}

std::shared_ptr<NativeAccountInventoryProbe>
makeClaudeCodeInventoryProbe(const asio::any_io_executor& executor, ClaudeCodeAccountSource source,
                             AccountRoutingEngine& routing, const EngineFacilities& facilities,
                             double interval) {
    auto shared = std::make_shared<const ClaudeCodeAccountSource>(std::move(source));
    return NativeAccountInventoryProbe::make(
        executor, interval, facilities,
        [executor, shared] { return readClaudeCodeAccount(executor, shared); },
        [&routing](AccountContext account) { return publishClaudeCodeAccount(routing, std::move(account)); });
}

} // namespace corvane
