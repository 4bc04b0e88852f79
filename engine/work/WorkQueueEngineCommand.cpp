// The one entry of the queue's commands, and the configuration command.

#include "domain/core/Refusal.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/routing/QueueBudgetCompatibility.hpp"
#include "engine/work/BoundedDispatchAdmission.hpp"
#include "engine/work/WorkQueueEngine.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace corvane {
namespace {

// Runs each queue command on the engine's strand and carries out the configuration change itself.
// A command first passes the writable check and raises the store's generation, then goes by its
// variant alternative to the method that handles it. A configuration change without routing is
// saved as it stands. With routing, the request is compared with the budget fields derived from
// the account budgets: a change to task settings is saved in the queue, an allowance change goes
// to the accounts, and a mix of both is refused. The generation shows whether another command got
// in while the coroutine was suspended.
constexpr std::string_view capOutOfRange = "Choose an allowance cap from 1 to 100 percent";
constexpr std::string_view cursorCapOutOfRange = "Choose a Cursor allowance cap from 1 to 100 percent";
constexpr std::string_view settingsChanged = "Task settings changed; review and retry";
constexpr std::string_view mixedChange =
    "Save the account allowance separately before changing task execution settings";
constexpr std::string_view pausedOrDisabled = "Task execution paused or disabled; review a new bounded test";

// Both ends are allowed: 1 and 100 pass, while 0.5, 100.5, NaN and the infinities fail.
bool isPercentCap(double percent) {
    return std::isfinite(percent) && percent >= 1 && percent <= 100;
}

// Either flag is enough, so an enabled but paused queue counts as stopped.
bool stopsTaskExecution(const WorkQueueConfiguration& configuration) {
    return configuration.paused || !configuration.enabled;
}

} // namespace

asio::awaitable<void> WorkQueueEngine::command(WorkQueueCommand command,
                                               ContinuationConfiguration configuration) {
    // The command and configuration are moved into the closure because the caller's arguments may
    // be gone when the strand gets to it. A lambda coroutine reads its captures from the closure,
    // which therefore has to outlive the whole run.
    return onStrand([this, command = std::move(command),
                     configuration = std::move(configuration)]() mutable -> asio::awaitable<void> {
        co_await commandOnStrand(std::move(command), std::move(configuration));
    });
}

asio::awaitable<void> WorkQueueEngine::commandOnStrand(WorkQueueCommand command,
                                                       ContinuationConfiguration configuration) {
    namespace cases = workQueueCommand;
    store_.requireWritable();
    // Raised before the command is looked at, so even one that is refused below makes a suspended
    // configure give up.
    store_.raiseGeneration();
    if (auto* configure = std::get_if<cases::Configure>(&command)) {
        // The local pointer hides the method of the same name, hence this-> here and in the
        // branches like it.
        co_await this->configure(std::move(configure->configuration));
    } else if (auto* enroll = std::get_if<cases::Enroll>(&command)) {
        co_await this->enroll(std::move(*enroll), std::move(configuration));
    } else if (const auto* remove = std::get_if<cases::RemoveTarget>(&command)) {
        removeTarget(remove->thread);
    } else if (const auto* qualify = std::get_if<cases::QualifyGUI>(&command)) {
        qualifyGUI(*qualify);
    } else if (auto* put = std::get_if<cases::Put>(&command)) {
        co_await this->put(std::move(put->item), std::move(configuration));
    } else if (const auto* move = std::get_if<cases::Move>(&command)) {
        this->move(*move);
    } else if (const auto* cancel = std::get_if<cases::Cancel>(&command)) {
        co_await this->cancel(cancel->id);
    } else if (const auto* resolve = std::get_if<cases::Resolve>(&command)) {
        co_await this->resolve(*resolve);
    } else if (const auto* report = std::get_if<cases::Report>(&command)) {
        this->report(report->report);
    } else if (const auto* approve = std::get_if<cases::ApproveNextDispatch>(&command)) {
        approveNextDispatch(*approve);
    } else {
        // Reached for the one alternative left. A new command type without its own branch would
        // land here and std::get would throw std::bad_variant_access.
        const auto& review = std::get<cases::ReviewRemainingDispatch>(command);
        co_await reviewOnStrand(BoundedTestReview{review.taskID, review.boundsID, review.completedRunID,
                                                  review.reviewID, review.expiresAt},
                                std::move(configuration));
    }
}

asio::awaitable<void> WorkQueueEngine::configure(WorkQueueConfiguration request) {
    if (request.maximumUsedPercent && !isPercentCap(*request.maximumUsedPercent))
        throw Refusal::invalid(std::string(capOutOfRange));
    if (request.cursor && !isPercentCap(request.cursor->maximumUsedPercent))
        throw Refusal::invalid(std::string(cursorCapOutOfRange));

    // Saves the request whole, then closes bounded admission if the saved settings stop execution,
    // so the closing works on a store that already holds them.
    const auto saveRequest = [this](const WorkQueueConfiguration& saved) {
        store_.save([&](WorkQueueSnapshot& queue) { queue.configuration = saved; });
        if (stopsTaskExecution(saved))
            closeBoundedAdmission(store_, pausedOrDisabled);
    };
    if (!routing_) {
        saveRequest(request);
        co_return;
    }

    // Taken after this command's own raise and before the first suspension, so any other value
    // afterwards means that something else changed the queue.
    const std::int64_t generation = store_.generation();
    const std::string codexHome = store_.journal().codexHome();
    const WorkQueueConfiguration compatible =
        co_await routing_->compatibilityConfiguration(store_.value().configuration, codexHome);
    // The comparison below would rest on outdated settings. Nothing of the request has been saved
    // yet, so the caller can simply retry.
    if (store_.generation() != generation)
        throw Refusal::unavailable(std::string(settingsChanged));

    // An omitted allowance means "leave as it is", not "clear". Without this, a request that only
    // pauses the queue would look like a budget change.
    if (!request.cursor)
        request.cursor = compatible.cursor;
    // The cap, its window and the verification flag travel together: with a derived cap of 80 and
    // none requested, all three come from the derived configuration.
    if (!request.maximumUsedPercent && compatible.maximumUsedPercent) {
        request.maximumUsedPercent = compatible.maximumUsedPercent;
        request.capWindow = compatible.capWindow;
        request.subscriptionOnlyVerified = compatible.subscriptionOnlyVerified;
    }
    if (budgetFieldsEqual(request, compatible)) {
        saveRequest(request);
        co_return;
    }
    // Puts the current budget fields into the request; whatever still differs is a task setting.
    // Lowering the cap from 80 to 70 passes, but doing so while also changing the paused flag is
    // refused, and neither change is made.
    if (replacingBudgetFields(request, compatible) != compatible)
        throw Refusal::invalid(std::string(mixedChange));

    // Only the allowance changes: it belongs to the account budgets, and the queue's fields are
    // derived from them again. Other commands may change the configuration during these hops, so
    // only the derived allowance fields are taken onto the configuration as it is afterwards.
    co_await routing_->applyCompatibilityBudget(request, compatible, codexHome);
    const WorkQueueConfiguration derived =
        co_await routing_->compatibilityConfiguration(store_.value().configuration, codexHome);
    store_.replaceConfigurationUnjournaled(replacingBudgetFields(store_.value().configuration, derived));
}

} // namespace corvane
