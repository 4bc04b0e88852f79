#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/ProjectRoutingPolicy.hpp"
#include "domain/work/WorkAllowanceCapWindow.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "kit/ChangeSignal.hpp"

#include <optional>
#include <string>

namespace corvane {

// The review of one new work item before it is queued: the task and its workspace, the page of
// the review the user is on, the allowance cap, its window and verification that would govern
// the task (derived from the worker's snapshot), the product and surface chosen for it, the
// workspace-sharing review, the reviewed payload and the progress of a submission.
//
// Main thread only. Every field but sharingRuleID is observable and tells its observers only of
// a value that differs from the stored one. The flow reads the worker snapshot it is given; the
// dashboard passes the continuation coordinator's latest one.
class TaskApprovalFlow {
public:
    // The task for the workspace; the product is the task's own, Codex when it has none.
    TaskApprovalFlow(WorkItem item, std::string workspace);

    Published<WorkItem> item;
    Published<std::string> workspace;
    Published<int> step{0}; // the page of the review, 0 the first
    Published<std::string> cap;
    Published<WorkAllowanceCapWindow> capWindow{WorkAllowanceCapWindow::allWindows};
    Published<bool> subscriptionVerified{false};
    Published<bool> guiVerified{false};
    Published<AgentProduct> selectedProduct{AgentProduct::codex};
    Published<AgentExecutionSurface> surface{AgentExecutionSurface::desktop};
    Published<bool> sharingReviewed{false};
    Published<std::optional<ProjectRoutingPolicy>> sharingProposal;
    Published<std::optional<ProjectRoutingPolicy>> sharingBase;
    Published<std::optional<std::string>> reviewedPayload; // the JSON of the review the user approved
    Uuid sharingRuleID;
    Published<bool> requiresSetup{false};
    Published<bool> saving{false};
    Published<bool> outcomeUnknown{false};
    Published<std::optional<std::string>> error;
    Published<std::optional<Uuid>> completedID; // a value ends the flow
    Published<bool> createdTarget{false};
    Published<bool> enrollmentAttempted{false};
    Published<bool> putAttempted{false};
    Published<std::string> identity; // the key of the target that would run the task

    // Derives cap, capWindow, subscriptionVerified, requiresSetup and identity from one snapshot:
    // the budget of the account that would serve the task, else for Cursor the queue's Cursor
    // policy (or its default), else the queue's own configuration.
    void refresh(const std::optional<WorkerSnapshot>& snapshot);
    // A visit of the page that hosts the flow: the derived values afresh, and an earlier review
    // withdrawn.
    void visit(const std::optional<WorkerSnapshot>& snapshot);
    // Back inside the flow: one page back, unless on the first page or while a submission is in
    // flight or in doubt; false when Back is to leave the page instead.
    bool stepBack();

    // The registered account context that would serve the task: the one its chat names (a native
    // session reference, a scoped Codex chat, an enrolled target or an observed chat), else the
    // one account of the selected product matching the task's identity.
    std::optional<AccountContext> account(const std::optional<WorkerSnapshot>& snapshot) const;
    // The key of the target that would run the task.
    std::string identityKey(const std::optional<WorkerSnapshot>& snapshot) const;
    // The reviewed payload for the task with what governs it: one JSON object with the keys
    // "item", "workspace", "account", "queue" and "project", absent ones left out.
    std::string review(const std::optional<AccountContext>& account,
                       const std::optional<WorkQueueConfiguration>& queue,
                       const std::optional<ProjectRoutingPolicy>& project) const;
};

} // namespace corvane
