// The destinations a routed task may go to, as the account router is offered them.

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentProvider.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/routing/AccountContext.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/store/JournalStart.hpp"
#include "engine/work/DispatchRules.hpp"
#include "engine/work/WorkQueueEngine.hpp"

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
bool anotherTaskRanIn(const WorkQueueSnapshot& queue, const WorkItem& task, const std::string& thread) {
    return std::ranges::any_of(queue.items, [&](const WorkItem& other) {
        return other.id != task.id && std::ranges::any_of(other.runs, [&](const WorkRun& run) {
                   return run.delivery.thread == thread;
               });
    });
}

RoutingCandidate refusedCandidate(AccountContext account, WorkTarget target, std::string reason) {
    return RoutingCandidate{.account = std::move(account),
                            .target = std::move(target),
                            .allowance = std::nullopt,
                            .capability = AgentCapability{false, std::move(reason)},
                            .fit = 0};
}

} // namespace

asio::awaitable<std::vector<RoutingCandidate>>
WorkQueueEngine::routingCandidates(const WorkItem& task, const ContinuationConfiguration& configuration) {
    std::vector<RoutingCandidate> candidates;
    if (!routing_)
        co_return candidates;
    const std::vector<WorkTarget> targets = store_.value().targets;
    for (const WorkTarget& target : targets) {
        if (std::optional<RoutingCandidate> candidate =
                co_await routingCandidate(task, target, configuration))
            candidates.push_back(std::move(*candidate));
    }
    co_return candidates;
}

asio::awaitable<std::optional<RoutingCandidate>>
WorkQueueEngine::routingCandidate(const WorkItem& task, const WorkTarget& target,
                                  const ContinuationConfiguration& configuration) {
    if (!dispatchRules::offersNextSend(task, target))
        co_return std::nullopt;
    const std::optional<AccountContext> account = co_await routing_->account(target);
    if (!account)
        co_return std::nullopt;
    if (const auto issue = exclusivityIssue(target, task.id, task.requiresGUI))
        co_return refusedCandidate(*account, target, std::string(*issue));
    if (target.thread != task.thread && anotherTaskRanIn(store_.value(), task, target.thread))
        co_return refusedCandidate(*account, target, std::string(belongsToAnotherTask));

    std::optional<std::string> failure;
    try {
        const CodexWorkState chat = co_await chats_.observe(target.thread, configuration);
        // A chat that may be working, or that works somewhere else (or says so only relatively),
        // is no destination at all.
        if (chat.phase == CodexWorkState::Phase::running || chat.phase == CodexWorkState::Phase::unknown ||
            !dispatchRules::reportsWorkspace(chat.workspace, target.workspace))
            co_return std::nullopt;

        WorkAllowance allowance;
        AgentCapability capability{true, std::string(guiTransport)};
        if (native_ && ConversationRef::parse(target.thread).isNativeSession()) {
            allowance = co_await native_->allowance(target.thread);
            capability = co_await native_->readiness(target.thread);
        } else if (target.identity && target.identity->provider == AgentProvider::cursor && cursor_) {
            allowance = co_await cursor_->allowance(*target.identity, configuration);
            capability = co_await cursor_->readiness(*target.identity);
        } else if (targetAllowance_) {
            allowance = co_await targetAllowance_(target, configuration);
        } else {
            allowance = co_await allowance_(configuration);
        }
        co_return RoutingCandidate{.account = *account,
                                   .target = target,
                                   .allowance = std::move(allowance),
                                   .capability = std::move(capability),
                                   .fit = dispatchRules::fit(task, target)};
    } catch (...) {
        failure = journalStart::describeCurrentError();
    }
    co_return refusedCandidate(*account, target, *failure);
}

} // namespace corvane
