#include "engine/native/ClaudeCodeInventory.hpp"

#include "engine/routing/AccountRoutingEngine.hpp"
#include "platform/async/RunOn.hpp"

#include <boost/asio/this_coro.hpp>
#include <stop_token>

namespace corvane {

ClaudeCodeInventory::ClaudeCodeInventory(boost::asio::any_io_executor executor,
                                         std::shared_ptr<const ClaudeCodeAccountSource> source,
                                         std::shared_ptr<AccountRoutingEngine> routing)
    : executor_(std::move(executor))
    , source_(std::move(source))
    , routing_(std::move(routing)) {}

asio::awaitable<AccountContext> ClaudeCodeInventory::readAccount() {
    return runOn(executor_, [source = source_]() -> asio::awaitable<AccountContext> {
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

asio::awaitable<void> ClaudeCodeInventory::publish(AccountContext account) {
    // The routing engine is held for the call's whole length, and the values are named: GCC 12
    // frees a braced temporary of a co_await expression too early.
    const std::shared_ptr<AccountRoutingEngine> routing = routing_;
    const AgentCapability capability{false,
                                     "Claude native usage and execution require independent qualification"};
    const std::optional<WorkAllowance> noAllowance;
    try {
        co_await routing->discovered(std::move(account), noAllowance, capability);
    } catch (...) {
        // The routing engine reports its own state; a refused registration is tried again at the
        // next read.
    }
}

} // namespace corvane
