#pragma once

#include "domain/agent/CodexWorkState.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkRun.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueueState.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

namespace asio = boost::asio;

// What a completed turn means for its task: done when the run records a final report that
// validates and the final response carries the run's receipt; otherwise one scoped follow-up, or
// the owner's review when nothing adds up or a follow-up again made no progress. A report read
// from the final response is recorded through the queue's own report command.
class TerminalTurnAcceptance {
public:
    TerminalTurnAcceptance(WorkQueueState& state, const WorkQueueCollaborators& with)
        : state_(state)
        , with_(with) {}

    asio::awaitable<void> accept(const WorkItem& task, const WorkRun& run, const CodexWorkState& work,
                                 const ContinuationConfiguration& configuration);

private:
    WorkQueueState& state_;
    const WorkQueueCollaborators& with_;
};

} // namespace corvane
