#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/WorkDispatchBounds.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"

namespace corvane {

// The user's review that reopens a closed two-target bounded test for its one remaining send.
struct BoundedTestReview {
    Uuid taskID;
    Uuid boundsID;
    Uuid completedRunID;
    Uuid reviewID;
    Date expiresAt; // the reopened test's deadline

    // Whether the task's test may be reviewed now: a queued or waiting, uncancelled task whose
    // closed or expired two-target test has sent its first step, to targets still enrolled in the
    // queue unchanged, whose first run finished as a confirmed, stopped progress checkpoint, and
    // whose review is new (at most ten are kept) and opens a new phase of at most an hour.
    bool admits(const WorkQueueSnapshot& queue, const WorkItem& task, Date now) const;

    // The task's test reopened under this review: the closed phase joins the review history
    // (as expired when nothing closed it), and the new phase takes the review's id and deadline.
    WorkDispatchBounds reopened(const WorkDispatchBounds& bounds, Date reviewedAt) const;
};

} // namespace corvane
