#pragma once

#include "engine/work/DispatchContext.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueueState.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

namespace asio = boost::asio;

// The middle of a dispatch: proof that the receiving chat is still the enrolled, idle one, the
// allowance evidence and the admission on an account, the account's concurrency limit, the
// workspace and desktop, and the last look at a handoff's source. Each step refuses by throwing
// (refuseDispatch) and withdraws with DispatchWithdrawal.
class DispatchAdmission {
public:
    DispatchAdmission(WorkQueueState& state, const WorkQueueCollaborators& with)
        : state_(state)
        , with_(with) {}

    // Proves the receiving chat unchanged and idle, then reads the allowance evidence it is judged by.
    asio::awaitable<void> readAllowance(DispatchContext& dispatch);
    // Admits the dispatch on an account, within its concurrency limit, with the workspace and the
    // desktop free.
    asio::awaitable<void> admit(DispatchContext& dispatch);
    // The handoff's source chat must still rest where the source checks saw it.
    asio::awaitable<void> checkHandoffPreflight(const DispatchContext& dispatch);

private:
    asio::awaitable<void> checkChatIdentity(const DispatchContext& dispatch);
    asio::awaitable<void> checkAccountConcurrency(const DispatchContext& dispatch);

    WorkQueueState& state_;
    const WorkQueueCollaborators& with_;
};

} // namespace corvane
