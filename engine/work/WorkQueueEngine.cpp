#include "engine/work/WorkQueueEngine.hpp"

#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/BoundedDispatchAdmission.hpp"
#include "engine/work/DispatchEligibility.hpp"
#include "engine/work/OwnedThreadKeys.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <utility>

namespace corvane {

WorkQueueEngine::WorkQueueEngine(const asio::any_io_executor& executor, WorkQueueJournal journal,
                                 std::string reporter, Now now, Resolve resolve, Read read,
                                 ReadAllowance allowance, Submit submit, std::shared_ptr<AgentChats> cursor,
                                 std::shared_ptr<AccountRoutingEngine> routing, Admit admit,
                                 TargetAllowance targetAllowance,
                                 std::shared_ptr<WorkQueueNativeSessions> native, SourceStop sourceStop,
                                 BoundSourceStop boundSourceStop, Prepare prepare)
    : Actor(executor)
    , reporter_(std::move(reporter))
    , now_(std::move(now))
    , resolve_(std::move(resolve))
    , allowance_(std::move(allowance))
    , routing_(std::move(routing))
    , admit_(std::move(admit))
    , targetAllowance_(std::move(targetAllowance))
    , native_(native)
    , prepare_(std::move(prepare))
    , cursor_(cursor)
    , chats_(std::move(read), std::move(submit), std::move(cursor), std::move(native))
    , sourceStop_(std::move(sourceStop), std::move(boundSourceStop))
    , store_(std::move(journal)) {
    startupIssue_ = store_.startupIssue();
    if (startupIssue_)
        return;
    initialOwnedThreads_ = ownedThreadKeys(store_.value(), store_.journal().codexHome());
    for (const WorkItem& item : store_.value().items) {
        if (item.recoverySource)
            initialRecoverySources_.push_back(*item.recoverySource);
    }
}

asio::awaitable<void> WorkQueueEngine::setReportingAvailable(bool available) {
    return onStrand([this, available]() -> asio::awaitable<void> {
        reportingAvailable_ = available;
        store_.raiseGeneration();
        co_return;
    });
}

asio::awaitable<void> WorkQueueEngine::setInteractive(bool interactive) {
    return onStrand([this, interactive]() -> asio::awaitable<void> {
        if (interactive != interactive_)
            store_.raiseGeneration();
        if (interactive_ && !interactive)
            closeBoundedAdmission(store_, boundedDispatch::desktopUnavailable);
        interactive_ = interactive;
        co_return;
    });
}

asio::awaitable<void> WorkQueueEngine::setExternalActivity(std::vector<CodexThreadState> chats,
                                                           std::vector<ContinuationAction> possible) {
    return onStrand(
        [this, chats = std::move(chats), possible = std::move(possible)]() mutable -> asio::awaitable<void> {
            externalChats_ = std::move(chats);
            possibleContinuations_ = std::move(possible);
            co_return;
        });
}

asio::awaitable<void> WorkQueueEngine::invalidatePreflight() {
    return onStrand([this]() -> asio::awaitable<void> {
        store_.raiseGeneration();
        co_return;
    });
}

asio::awaitable<void> WorkQueueEngine::policyUpdate(bool begin) {
    return onStrand([this, begin]() -> asio::awaitable<void> {
        if (begin)
            ++policyUpdates_;
        else if (policyUpdates_ > 0)
            --policyUpdates_;
        store_.raiseGeneration();
        co_return;
    });
}

bool WorkQueueEngine::canDispatch(const Uuid& taskID, const ContinuationConfiguration& configuration) const {
    const DispatchActivity activity{store_.value(),  policyUpdates_, reportingAvailable_,
                                    automaticTasks_, externalChats_, possibleContinuations_};
    return corvane::canDispatch(activity, taskID, configuration);
}

std::optional<std::string_view>
WorkQueueEngine::exclusivityIssue(const WorkTarget& target, const Uuid& taskID, bool needsDesktop) const {
    const DispatchActivity activity{store_.value(),  policyUpdates_, reportingAvailable_,
                                    automaticTasks_, externalChats_, possibleContinuations_};
    return corvane::exclusivityIssue(activity, target, taskID, needsDesktop, platform::canonicalPath);
}

} // namespace corvane
