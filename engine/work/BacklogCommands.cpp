// The commands that approve a task into the backlog, edit an unstarted one, and order them.

#include "engine/work/BacklogCommands.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/text/BlankText.hpp"
#include "domain/text/Text.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view notCurrentChat =
    "Choose a current chat for new work; archived history remains available";
constexpr std::string_view noTarget = "Select an enrolled target";
constexpr std::string_view surfaceRefused = "Review the task's selected execution surface";
constexpr std::string_view boundsRefused =
    "Review one or two exact enrolled desktop targets, phase approvals and a deadline within one hour";
constexpr std::string_view accountUndiscovered =
    "Wait for native account discovery before approving routed work";
constexpr std::string_view guiNeedsDesktop = "GUI tasks require a local desktop target";
constexpr std::string_view contentRefused = "Provide an enrolled chat, instructions, criteria and checks "
                                            "(including a GUI check for UI tasks); maximum 24 KiB";
constexpr std::string_view backlogFull = "The backlog holds at most 200 unfinished tasks";
constexpr std::string_view onlyUnstarted = "Only unstarted backlog items can be edited";
constexpr std::string_view destinationGone = "The destination task no longer exists";
// Unfinished tasks alone count toward this. With 199 of them a new task is accepted as the 200th;
// with 200 it is refused.
constexpr std::size_t mostUnfinishedTasks = 200;
// 24 × 1024 bytes, the 24 KiB that the refusal text names.
constexpr std::size_t largestTaskBytes = 24576;
constexpr double longestBoundedTest = 3600;

// Inserts keys into an ordered set and stops at the first one already present. `values.front()`
// appears just inside decltype and is not evaluated, so an empty vector is fine and yields false.
// The key type must be orderable.
template <typename T, typename Key>
bool hasDuplicates(const std::vector<T>& values, Key key) {
    std::set<std::decay_t<decltype(key(values.front()))>> seen;
    return !std::ranges::all_of(values, [&](const T& value) { return seen.insert(key(value)).second; });
}

// An empty list admits nothing. For a desktop target, {desktop, cli} passes, {cli} lacks the
// target's surface, and {desktop, desktop} fails as a repeat.
bool surfacesAdmit(const std::vector<AgentExecutionSurface>& surfaces, AgentExecutionSurface target) {
    return !surfaces.empty() && !hasDuplicates(surfaces, [](AgentExecutionSurface each) { return each; }) &&
           std::ranges::find(surfaces, target) != surfaces.end();
}

// A bounded test of one or two distinct, exactly enrolled desktop targets of one workspace, each
// with an account, the first the task's own chat, open, with sends approved for at most each
// target and a deadline within the coming hour; two targets only for a routed task with a routing
// engine to route it.
bool boundsAdmit(const WorkDispatchBounds& bounds, const WorkItem& task, const WorkQueueSnapshot& queue,
                 bool routed, Date now) {
    const std::size_t count = bounds.targets.size();
    // Two targets may be approved one phase at a time: approvedDispatches 1 of 2 passes, 2 of 1
    // does not. The count test also has to precede `front()` below, which needs a non-empty list.
    if (count < 1 || count > 2 || bounds.approvedDispatches < 1 ||
        bounds.approvedDispatches > static_cast<std::int64_t>(count) || bounds.closedReason)
        return false;
    // The deadline must lie strictly after now; exactly 3600 seconds ahead is still accepted.
    if (!(bounds.expiresAt > now) || bounds.expiresAt > now.advanced(longestBoundedTest))
        return false;
    const WorkTarget& first = bounds.targets.front();
    // Compares against the task's chat as it stands, so put must have stored the canonical key in
    // the item before calling this.
    if (first.thread != task.thread ||
        hasDuplicates(bounds.targets, [](const WorkTarget& t) { return t.thread; }))
        return false;
    // Looks for the whole target among the enrolled ones, not just its chat, so a target that was
    // re-enrolled with other details no longer matches.
    const bool exact = std::ranges::all_of(bounds.targets, [&](const WorkTarget& target) {
        return target.executionSurface() == AgentExecutionSurface::desktop && target.accountContextID &&
               target.workspace == first.workspace &&
               std::ranges::find(queue.targets, target) != queue.targets.end();
    });
    return exact && (count == 1 || (task.routing && routed));
}

// Everything a task must carry to be worked on and judged, within the size limit.
bool contentAdmits(const WorkItem& task, const WorkQueueSnapshot& queue) {
    if (!queue.ownsThread(task.thread))
        return false;
    // put trims the title and instructions first, so an empty test is enough for them. Criteria
    // and check names arrive untrimmed, hence the blank tests below.
    if (task.title.empty() || task.instructions.empty() || task.acceptanceCriteria.empty() ||
        task.checks.empty())
        return false;
    if (std::ranges::any_of(task.acceptanceCriteria,
                            [](const std::string& each) { return text::isBlank(each); }) ||
        hasDuplicates(task.acceptanceCriteria, [](const std::string& each) { return each; }))
        return false;
    // Check ids must be distinct, but two checks may share a name.
    if (hasDuplicates(task.checks, [](const WorkCheck& check) { return check.id; }) ||
        std::ranges::any_of(task.checks, [](const WorkCheck& check) { return text::isBlank(check.name); }))
        return false;
    // put sets requiresGUI whenever a GUI check exists; this covers the reverse, a task marked as
    // GUI work that brings no GUI check.
    if (task.requiresGUI && std::ranges::none_of(task.checks, [](const WorkCheck& check) {
            return check.kind == WorkCheck::Kind::gui;
        }))
        return false;
    // Measures the encoded task, so field names and escaping use up part of the limit along with
    // the user's text.
    return json::encodeText(task).size() <= largestTaskBytes;
}

std::size_t unfinishedTasks(const WorkQueueSnapshot& queue) {
    return static_cast<std::size_t>(
        std::ranges::count_if(queue.items, [](const WorkItem& task) { return !isTerminal(task.state); }));
}

} // namespace

// Observes the chat of a new task, fills in the fields the queue itself decides, validates, then
// writes. The item is the coroutine's own copy and this method saves just once, at the end, so a
// refusal on the way leaves the stored task as it was.
asio::awaitable<void> BacklogCommands::put(WorkItem item, ContinuationConfiguration configuration) {
    // Copied rather than kept as a pointer, because the queue may change during the co_awaits
    // below.
    const std::optional<WorkItem> existing =
        state_.store.item(item.id) ? std::optional(*state_.store.item(item.id)) : std::nullopt;
    item.totalRuns.reset();
    // A task read from a command may name its chat by a text that is no key.
    if (!item.thread.isKey())
        throw Refusal::invalid(std::string(ConversationRef::unknownForm));
    const ConversationRef thread = item.thread.canonical();
    // The origin outlives edits: a task first approved for chat A and later edited to chat B keeps
    // A here. The current chat fills in when the stored task has no origin.
    item.originThread = existing && existing->originThread ? existing->originThread : std::optional(thread);
    item.recoverySource = existing ? existing->recoverySource : std::nullopt;

    if (!existing) {
        // Remembered before the wait and compared after it, so an observation made while the store
        // moved to another generation is not acted on. Edits skip this whole step. A chat that
        // reports neither archived nor availableForNewWork counts as current.
        const std::int64_t generation = state_.store.generation();
        const CodexWorkState chat = co_await with_.chats.observe(thread, configuration);
        if (state_.store.generation() != generation || chat.thread.archived.value_or(false) ||
            !chat.thread.availableForNewWork.value_or(true))
            throw Refusal::invalid(std::string(notCurrentChat));
        // Ties a new task to the failure its chat reports. Later edits carry this over from the
        // stored task instead of observing again.
        if (chat.thread.failureID)
            item.recoverySource = WorkRecoverySource{.thread = chat.thread.id,
                                                     .failureID = *chat.thread.failureID,
                                                     .failedAt = chat.thread.failedAt,
                                                     .accountContextID = chat.thread.accountContextID};
    }

    item.title = text::trimmed(item.title);
    item.instructions = text::trimmed(item.instructions);
    item.thread = thread;
    // Must run before the CLI refusal and contentAdmits, which both read the flag. It is raised
    // here but not lowered when a task has no GUI check.
    if (std::ranges::any_of(item.checks,
                            [](const WorkCheck& check) { return check.kind == WorkCheck::Kind::gui; }))
        item.requiresGUI = true;

    const auto& targets = state_.store.value().targets;
    const auto found = std::ranges::find(targets, item.thread, &WorkTarget::thread);
    if (found == targets.end())
        throw Refusal::invalid(std::string(noTarget));
    // A copy, since the enrolled targets may change while the routing engine is awaited.
    const WorkTarget target = *found;
    const AgentExecutionSurface surface = target.executionSurface();
    // A new desktop task that names no surfaces is pinned to the desktop. An edited task without a
    // list stays without one and skips the surface check.
    if (!existing && !item.executionSurfaces && surface == AgentExecutionSurface::desktop)
        item.executionSurfaces = std::vector{AgentExecutionSurface::desktop};
    if (item.executionSurfaces && !surfacesAdmit(*item.executionSurfaces, surface))
        throw Refusal::invalid(std::string(surfaceRefused));
    if (item.dispatchBounds &&
        !boundsAdmit(*item.dispatchBounds, item, state_.store.value(), with_.routing != nullptr, with_.now()))
        throw Refusal::invalid(std::string(boundsRefused));
    // The enrolled target decides these, whatever the command carried.
    item.identity = target.identity;
    item.product = target.product;

    std::optional<AccountContext> account;
    if (with_.routing)
        account = co_await with_.routing->account(target);

    // The list grows with edits and drops nothing: stored {A} with a target now on account B
    // becomes {A, B}, while a target still on A leaves {A}. With no routing engine or no known
    // account it stays as stored, or empty for a new task.
    std::vector<Uuid> dataAccounts =
        existing ? existing->dataAccountIDs.value_or(std::vector<Uuid>{}) : std::vector<Uuid>{};
    if (account && std::ranges::find(dataAccounts, account->id) == dataAccounts.end())
        dataAccounts.push_back(account->id);
    item.dataAccountIDs = std::move(dataAccounts);
    // Looked up again because the wait for the account may have changed the queue. Nothing below
    // suspends, so this pointer and the position found later stay valid until the save.
    const WorkItem* current = state_.store.item(item.id);
    // Routing in the command decides the project; without it an edit keeps the stored project and
    // a new task has none.
    item.projectID =
        item.routing ? std::optional(item.routing->projectID) : (current ? current->projectID : std::nullopt);
    item.autoManaged = current ? current->autoManaged : std::nullopt;
    item.sourceKey = current ? current->sourceKey : std::nullopt;

    if (item.routing && with_.routing && !account)
        throw Refusal::unavailable(std::string(accountUndiscovered));
    if (item.requiresGUI && surface == AgentExecutionSurface::cli)
        throw Refusal::invalid(std::string(guiNeedsDesktop));
    if (!contentAdmits(item, state_.store.value()))
        throw Refusal::invalid(std::string(contentRefused));

    // An edit is a fresh approval, so it also returns the task to queued and drops the checkpoint.
    item.state = WorkState::queued;
    item.reason = std::string(WorkItem::approvedReason);
    item.runs.clear();
    item.checkpoint.reset();
    const auto& items = state_.store.value().items;
    const auto place = std::ranges::find(items, item.id, &WorkItem::id);
    if (place == items.end()) {
        // The limit applies to additions alone, so an unstarted task can still be edited when the
        // backlog is full.
        if (unfinishedTasks(state_.store.value()) >= mostUnfinishedTasks)
            throw Refusal::invalid(std::string(backlogFull));
        item.noProgressFollowups = 0;
        item.cancelRequested = false;
        item.retryAt.reset();
        state_.store.save([&](WorkQueueSnapshot& queue) { queue.items.push_back(std::move(item)); });
        co_return;
    }
    // Judges the stored task, not the item, whose runs were just cleared and would make it look
    // unstarted.
    if (!place->runs.empty() || isTerminal(place->state))
        throw Refusal::invalid(std::string(onlyUnstarted));
    // An index carries over to the queue that save hands to the lambda; `place` is an iterator
    // into the store's own items.
    const auto index = place - items.begin();
    state_.store.save([&](WorkQueueSnapshot& queue) { queue.items[index] = std::move(item); });
}

// An unknown task, or one moved before itself, is left alone without a refusal, while a missing
// destination is refused. From A, B, C, moving C before A gives C, A, B; moving A with no
// destination gives B, C, A.
void BacklogCommands::move(const workQueueCommand::Move& request) {
    const WorkItem* found = state_.store.item(request.id);
    if (!found || request.before == request.id)
        return;
    if (request.before && !state_.store.item(*request.before))
        throw Refusal::invalid(std::string(destinationGone));
    // A copy, because the erase below removes the stored element.
    const WorkItem moved = *found;
    state_.store.save([&](WorkQueueSnapshot& queue) {
        // Erases first, since erasing would invalidate a destination found earlier. The
        // destination cannot be the erased task, as that request returned above.
        std::erase_if(queue.items, [&](const WorkItem& task) { return task.id == request.id; });
        const auto destination = request.before
                                     ? std::ranges::find(queue.items, *request.before, &WorkItem::id)
                                     : queue.items.end();
        queue.items.insert(destination, moved);
    });
}

} // namespace corvane
