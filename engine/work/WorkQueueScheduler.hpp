#pragma once

#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkItem.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueueState.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string_view>

namespace corvane {

namespace asio = boost::asio;

// The queue's one scheduling step: refreshes the account-derived budget fields and the
// automatically managed tasks, supervises every task in flight (RunSupervisor), then, below the
// concurrency limit and while nothing holds the queue, offers the queued and waiting tasks in
// priority order to the TaskDispatcher until one starts. Leaves its one-line state in the status
// and its problems in the issue; never throws. A tick that arrives while another is suspended,
// and any tick of a queue that can no longer write, returns at once.
class WorkQueueScheduler {
public:
    WorkQueueScheduler(WorkQueueState& state, const WorkQueueCollaborators& with)
        : state_(state)
        , with_(with) {}

    asio::awaitable<void> tick(ContinuationConfiguration configuration);

private:
    asio::awaitable<void> refreshFromRouting(const ContinuationConfiguration& configuration);
    // Supervises every task in flight once; false when a supervision threw (its error is the issue).
    asio::awaitable<bool> superviseInFlight(const ContinuationConfiguration& configuration);
    asio::awaitable<bool> belowConcurrencyLimit();
    // Why nothing may start now, as the status says it, or nothing.
    asio::awaitable<std::optional<std::string_view>>
    dispatchHold(const ContinuationConfiguration& configuration);
    // Offers the candidates in dispatch order until one starts; whether one did.
    asio::awaitable<bool> offerCandidates(const ContinuationConfiguration& configuration);
    bool isEligible(const WorkItem& candidate) const;

    WorkQueueState& state_;
    const WorkQueueCollaborators& with_;
};

} // namespace corvane
