/*
 * Answers an account's included usage by handing the account on to the Codex backend.
 */
#include "app/worker/CodexNativeUsage.hpp"

#include "engine/codex/CodexExecutionBackend.hpp"

namespace corvane {

boost::asio::awaitable<WorkAllowance> CodexNativeUsage::includedUsage(AccountContext account) {
    return codex_->nativeUsage(std::move(account));
}

} // namespace corvane
