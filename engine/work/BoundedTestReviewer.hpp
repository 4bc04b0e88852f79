#pragma once

#include "domain/work/BoundedTestReview.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueueState.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

namespace asio = boost::asio;

// The user's review that reopens a closed or expired two-target bounded desktop test for its
// remaining send, after checking that the first step's source chat verifiably stopped where it
// was, that the destination's account may see the task, and that nothing changed while it looked.
// Runs on the engine's strand; refuses with Refusal.
class BoundedTestReviewer {
public:
    BoundedTestReviewer(WorkQueueState& state, const WorkQueueCollaborators& with)
        : state_(state)
        , with_(with) {}

    asio::awaitable<void> review(BoundedTestReview review, ContinuationConfiguration configuration);

private:
    WorkQueueState& state_;
    const WorkQueueCollaborators& with_;
};

} // namespace corvane
