/*
 * Supplies the default test of whether a session has stopped working, decided from one observe()
 * call.
 */
#include "networking/native/NativeAgentAdapter.hpp"

namespace corvane {

boost::asio::awaitable<bool> NativeAgentAdapter::sourceStopped(WorkTarget target, AccountContext account) {
    const CodexWorkState state = co_await observe(std::move(target), std::move(account));
    switch (state.phase) {
    case CodexWorkState::Phase::completed:
    case CodexWorkState::Phase::failed:
    case CodexWorkState::Phase::interrupted:
        co_return true;
    case CodexWorkState::Phase::idle:
    case CodexWorkState::Phase::running:
    // An unknown phase counts as not stopped, so work is not handed off on uncertain evidence.
    case CodexWorkState::Phase::unknown:
        break;
    }
    co_return false;
}

} // namespace corvane
