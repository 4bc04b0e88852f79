/*
 * Works out which account would run a task and turns that into the limits, the setup flag and the
 * identity key the review shows. account() is the centre: refresh() takes the budget from its
 * result and identityKey() the binding, and both fall back on the selected product when it finds
 * nothing. selectedProduct and surface are inputs, so a change to either reaches the derived
 * fields only with the next refresh(). visit() builds on refresh() and withdraws approval, while
 * review() serializes the task with the governing values its caller passes.
 */
#include "app/TaskApprovalFlow.hpp"

#include "domain/agent/AllowanceCap.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/json/Codec.hpp"
#include "domain/text/NumberText.hpp"
#include "domain/work/CursorQueuePolicy.hpp"
#include "platform/RandomIdSource.hpp"

#include <algorithm>
#include <boost/describe/class.hpp>
#include <utility>

namespace corvane {

namespace {

// What the user approves: the task, its workspace and what would govern it.
struct TaskReview {
    WorkItem item;
    std::string workspace;
    std::optional<AccountContext> account;
    std::optional<WorkQueueConfiguration> queue;
    std::optional<ProjectRoutingPolicy> project;
};
// The member names listed here are the keys of the reviewed JSON, so renaming a member changes the
// payload.
BOOST_DESCRIBE_STRUCT(TaskReview, (), (item, workspace, account, queue, project))

// The account context that the chat key names, before the snapshot's accounts are looked at.
std::optional<Uuid> namedContextID(const ConversationRef& thread,
                                   const std::optional<WorkerSnapshot>& snapshot) {
    // The first two sources are read from the chat key alone and work without a snapshot; the
    // enrolled targets and observed chats need one.
    if (const auto reference = thread.nativeSession())
        return reference->accountID;
    if (const auto scoped = thread.scopedCodexConversation())
        return scoped->accountID;
    if (!snapshot)
        return std::nullopt;
    if (snapshot->workQueue) {
        const auto& targets = snapshot->workQueue->targets;
        const auto target = std::ranges::find(targets, thread, &WorkTarget::thread);
        // An enrolled target without an account context does not end the search: the observed
        // chats may still name one.
        if (target != targets.end() && target->accountContextID)
            return target->accountContextID;
    }
    if (snapshot->chats) {
        const auto chat = std::ranges::find_if(
            *snapshot->chats, [&](const CodexThreadState& each) { return thread == each.id; });
        if (chat != snapshot->chats->end())
            return chat->accountContextID;
    }
    return std::nullopt;
}

} // namespace

// selectedProduct reads item rather than task, which has been moved from by then; this works
// because item is declared before it. sharingRuleID is drawn once, so it stays the same through
// every refresh and visit.
TaskApprovalFlow::TaskApprovalFlow(WorkItem task, std::string folder)
    : item(std::move(task))
    , workspace(std::move(folder))
    , selectedProduct(item.get().product.value_or(AgentProduct::codex))
    , sharingRuleID(platform::randomUuid()) {}

void TaskApprovalFlow::refresh(const std::optional<WorkerSnapshot>& snapshot) {
    // Without a snapshot or a work queue, a default configuration stands in, so the branches below
    // need no separate case for it.
    const WorkQueueConfiguration queue =
        snapshot && snapshot->workQueue ? snapshot->workQueue->configuration : WorkQueueConfiguration{};
    if (const std::optional<AccountContext> context = account(snapshot)) {
        const AccountBudget& budget = context->budget;
        // Only the first cap of the budget is shown. With no caps the pointer is null, which gives
        // an empty cap text and the allWindows choice.
        const AllowanceCap* first = budget.caps.empty() ? nullptr : &budget.caps.front();
        cap.set(first ? text::shortestDecimal(first->percent) : std::string());
        capWindow.set(first && first->durationMinutes == AllowanceCap::weeklyMinutes
                          ? WorkAllowanceCapWindow::weekly
                          : WorkAllowanceCapWindow::allWindows);
        subscriptionVerified.set(budget.includedOnlyConfirmed);
        // Both are needed: a confirmed budget without a cap still requires setup, and so does a
        // cap without confirmation.
        requiresSetup.set(!budget.includedOnlyConfirmed || !first);
    } else if (selectedProduct.get() == AgentProduct::cursor) {
        const CursorQueuePolicy policy = queue.cursor.value_or(CursorQueuePolicy{});
        const std::optional<std::string> cursorAccount =
            snapshot && snapshot->cursor ? snapshot->cursor->accountID : std::nullopt;
        // The verification holds only for the account it was made with. If the policy names "a"
        // and the snapshot reports "b", it counts as unverified and setup is required again.
        const bool verified = policy.subscriptionOnlyVerified && policy.accountID == cursorAccount;
        cap.set(text::shortestDecimal(policy.maximumUsedPercent));
        capWindow.set(WorkAllowanceCapWindow::allWindows);
        subscriptionVerified.set(verified);
        requiresSetup.set(!verified);
    } else {
        // An absent maximum is shown as empty text instead of a number, and makes setup required
        // below.
        cap.set(queue.maximumUsedPercent ? text::shortestDecimal(*queue.maximumUsedPercent) : std::string());
        capWindow.set(queue.capWindow.value_or(WorkAllowanceCapWindow::allWindows));
        subscriptionVerified.set(queue.subscriptionOnlyVerified);
        requiresSetup.set(!queue.maximumUsedPercent || !queue.subscriptionOnlyVerified);
    }
    identity.set(identityKey(snapshot));
}

void TaskApprovalFlow::visit(const std::optional<WorkerSnapshot>& snapshot) {
    // The page, the submission flags and the chosen product are kept, so returning to the host
    // page resumes the flow where it was, with approval to be given again.
    refresh(snapshot);
    sharingReviewed.set(false);
    reviewedPayload.set(std::nullopt);
}

bool TaskApprovalFlow::stepBack() {
    if (step.get() <= 0 || saving.get() || outcomeUnknown.get())
        return false;
    step.set(step.get() - 1);
    return true;
}

// A context named by the chat is returned whatever selectedProduct says; the product is compared
// only in the identity match.
std::optional<AccountContext> TaskApprovalFlow::account(const std::optional<WorkerSnapshot>& snapshot) const {
    if (!snapshot || !snapshot->routing)
        return std::nullopt;
    const std::vector<AccountContext>& accounts = snapshot->routing->accounts;
    const WorkItem& task = item.get();
    if (const std::optional<Uuid> id = namedContextID(task.thread, snapshot)) {
        const auto named = std::ranges::find(accounts, *id, &AccountContext::id);
        // A named context that is not among the registered accounts is no failure: the identity
        // match is tried next.
        if (named != accounts.end())
            return *named;
    }
    if (!task.identity)
        return std::nullopt;
    const AgentTargetIdentity& target = *task.identity;
    // All five parts must agree, so the same account under another data root or executable is a
    // different context.
    const auto matches = [&](const AccountContext& context) {
        return context.product == selectedProduct.get() && context.nativeAccountID == target.accountID &&
               context.owner == target.owner && context.dataRoot == target.dataRoot &&
               context.executable == target.executable;
    };
    // Two matching accounts are ambiguous: neither serves.
    if (std::ranges::count_if(accounts, matches) != 1)
        return std::nullopt;
    // The count above was exactly one, so the search finds an element and can be dereferenced.
    return *std::ranges::find_if(accounts, matches);
}

std::string TaskApprovalFlow::identityKey(const std::optional<WorkerSnapshot>& snapshot) const {
    if (const std::optional<AccountContext> context = account(snapshot))
        return item.get().thread.key() + "|" + context->binding();
    if (selectedProduct.get() == AgentProduct::cursor) {
        const CursorSnapshot* cursor = snapshot && snapshot->cursor ? &*snapshot->cursor : nullptr;
        const auto part = [cursor](std::optional<std::string> CursorSnapshot::*field) {
            return cursor ? (cursor->*field).value_or("") : std::string();
        };
        // Absent parts stay as empty fields, so the positions hold: account "u1", command-line
        // version "2" and no desktop version on the cli surface give "cursor|u1|2||cli".
        return "cursor|" + part(&CursorSnapshot::accountID) + "|" + part(&CursorSnapshot::cliVersion) + "|" +
               part(&CursorSnapshot::desktopVersion) + "|" +
               (surface.get() == AgentExecutionSurface::cli ? "cli" : "desktop");
    }
    // Without a snapshot both fields are empty, leaving just the separator of the form below.
    if (!snapshot)
        return "|";
    return snapshot->configuration.executable + "|" + snapshot->configuration.codexHome;
}

// The account parameter hides the member function of that name: the caller decides what governs
// the task, and only the item and workspace come from the flow. Edits to cap or capWindow are not
// included by themselves.
std::string TaskApprovalFlow::review(const std::optional<AccountContext>& account,
                                     const std::optional<WorkQueueConfiguration>& queue,
                                     const std::optional<ProjectRoutingPolicy>& project) const {
    return json::encodeText(TaskReview{item.get(), workspace.get(), account, queue, project});
}

} // namespace corvane
