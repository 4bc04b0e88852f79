// The destinations a routed task may go to, as the account router is offered them.

#include "engine/work/RoutingCandidates.hpp"

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentProvider.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/routing/AccountContext.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/store/JournalStart.hpp"
#include "engine/work/DispatchRules.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view belongsToAnotherTask =
    "This conversation belongs to another task; prepare a new destination chat";
constexpr std::string_view guiTransport = "Existing Codex GUI transport";

// Whether another task, finished or not, ever sent to the chat.
bool anotherTaskRanIn(const WorkQueueSnapshot& queue, const WorkItem& task, const ConversationRef& thread) {
    // Looks at the runs, not at the other task's current chat, so a task that has since moved on
    // still claims the chats it ran in.
    return std::ranges::any_of(queue.items, [&](const WorkItem& other) {
        return other.id != task.id && std::ranges::any_of(other.runs, [&](const WorkRun& run) {
                   return run.delivery.thread == thread;
               });
    });
}

// Stays in the list as a candidate without allowance and with capability false, so the reason
// travels with it, where leaving it out would lose it.
RoutingCandidate refusedCandidate(AccountContext account, WorkTarget target, std::string reason) {
    return RoutingCandidate{.account = std::move(account),
                            .target = std::move(target),
                            .allowance = std::nullopt,
                            .capability = AgentCapability{false, std::move(reason)},
                            .fit = 0};
}

} // namespace

asio::awaitable<std::vector<RoutingCandidate>>
RoutingCandidates::collect(const WorkItem& task, const ContinuationConfiguration& configuration) {
    std::vector<RoutingCandidate> candidates;
    if (!with_.routing)
        co_return candidates;
    // Copied because the loop suspends, and a change to the queue meanwhile could invalidate
    // references into its target list.
    const std::vector<WorkTarget> targets = state_.store.value().targets;
    for (const WorkTarget& target : targets) {
        if (std::optional<RoutingCandidate> found = co_await candidate(task, target, configuration))
            candidates.push_back(std::move(*found));
    }
    co_return candidates;
}

// Three results are possible: nothing for a target that is no destination for this send, a refused
// candidate carrying its reason, or a full candidate with allowance, capability and fit. The
// checks on queue data come before the chat is observed, so a target ruled out there costs no
// observation.
asio::awaitable<std::optional<RoutingCandidate>>
RoutingCandidates::candidate(const WorkItem& task, const WorkTarget& target,
                             const ContinuationConfiguration& configuration) {
    if (!dispatchRules::offersNextSend(task, target))
        co_return std::nullopt;
    // Outside the try block, so an error here ends the whole collection, whereas an error while
    // observing the chat or reading its allowance refuses only that target.
    const std::optional<AccountContext> account = co_await with_.routing->account(target);
    if (!account)
        co_return std::nullopt;
    if (const auto issue = state_.exclusivityIssue(target, task.id, task.requiresGUI))
        co_return refusedCandidate(*account, target, std::string(*issue));
    // The task's own chat is exempt, so it can continue where it is.
    if (target.thread != task.thread && anotherTaskRanIn(state_.store.value(), task, target.thread))
        co_return refusedCandidate(*account, target, std::string(belongsToAnotherTask));

    std::optional<std::string> failure;
    try {
        const CodexWorkState chat = co_await with_.chats.observe(target.thread, configuration);
        // A chat that may be working, or that works somewhere else (or says so only relatively),
        // is no destination at all.
        if (chat.phase == CodexWorkState::Phase::running || chat.phase == CodexWorkState::Phase::unknown ||
            !dispatchRules::reportsWorkspace(chat.workspace, target.workspace))
            co_return std::nullopt;

        WorkAllowance allowance;
        // Capable unless a native or Cursor readiness answer replaces this; the two branches
        // further down fetch only an allowance.
        AgentCapability capability{true, std::string(guiTransport)};
        const std::optional<NativeSessionReference> session =
            with_.native ? target.thread.nativeSession() : std::nullopt;
        // The first match decides: a native session comes before a Cursor identity, then a
        // per-target allowance source, and the Codex allowance for the configuration alone is the
        // last resort.
        if (session) {
            allowance = co_await with_.native->allowance(*session);
            capability = co_await with_.native->readiness(*session);
        } else if (target.identity && target.identity->provider == AgentProvider::cursor && with_.cursor) {
            allowance = co_await with_.cursor->allowance(*target.identity, configuration);
            capability = co_await with_.cursor->readiness(*target.identity);
        } else if (with_.targetAllowance) {
            allowance = co_await with_.targetAllowance->allowance(target, configuration);
        } else {
            allowance = co_await with_.codex->allowance(configuration);
        }
        co_return RoutingCandidate{.account = *account,
                                   .target = target,
                                   .allowance = std::move(allowance),
                                   .capability = std::move(capability),
                                   .fit = dispatchRules::fit(task, target)};
    } catch (...) {
        failure = journalStart::describeCurrentError();
    }
    // The failure text becomes the refusal reason, and the remaining targets are still tried.
    co_return refusedCandidate(*account, target, *failure);
}

} // namespace corvane
