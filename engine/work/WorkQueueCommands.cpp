// The one entry of the queue's commands, and the configuration command.

#include "engine/work/WorkQueueCommands.hpp"

#include "domain/core/Refusal.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/routing/QueueBudgetCompatibility.hpp"
#include "engine/work/BacklogCommands.hpp"
#include "engine/work/BoundedDispatchAdmission.hpp"
#include "engine/work/BoundedTestReviewer.hpp"
#include "engine/work/EnrollmentCommands.hpp"
#include "engine/work/ReportIntake.hpp"
#include "engine/work/TaskResolution.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace corvane {
namespace {

constexpr std::string_view capOutOfRange = "Choose an allowance cap from 1 to 100 percent";
constexpr std::string_view cursorCapOutOfRange = "Choose a Cursor allowance cap from 1 to 100 percent";
constexpr std::string_view settingsChanged = "Task settings changed; review and retry";
constexpr std::string_view mixedChange =
    "Save the account allowance separately before changing task execution settings";
constexpr std::string_view pausedOrDisabled = "Task execution paused or disabled; review a new bounded test";

// Both ends are included: 1 and 100 pass, while 0.5, 100.5, NaN and infinity do not.
bool isPercentCap(double percent) {
    return std::isfinite(percent) && percent >= 1 && percent <= 100;
}

bool stopsTaskExecution(const WorkQueueConfiguration& configuration) {
    return configuration.paused || !configuration.enabled;
}

} // namespace

asio::awaitable<void> WorkQueueCommands::run(WorkQueueCommand command,
                                             ContinuationConfiguration configuration) {
    namespace cases = workQueueCommand;
    // Comes before the raise, so a command turned away here leaves the generation untouched.
    state_.store.requireWritable();
    // Raised before the handoff, so this command's own step is already counted when `configure`
    // reads the generation, and only later raises look like a change to it.
    state_.store.raiseGeneration();
    // `command` is this coroutine's own parameter, so the pointers taken from it stay valid across
    // the awaits below.
    if (auto* configure = std::get_if<cases::Configure>(&command)) {
        co_await this->configure(std::move(configure->configuration));
    } else if (auto* enroll = std::get_if<cases::Enroll>(&command)) {
        EnrollmentCommands enrollment(state_, with_);
        co_await enrollment.enroll(std::move(*enroll), std::move(configuration));
    } else if (const auto* remove = std::get_if<cases::RemoveTarget>(&command)) {
        // Read as the queue's records are, so that a command names exactly the target whose text
        // it repeats, key or not.
        EnrollmentCommands(state_, with_).removeTarget(remove->thread.storedThread());
    } else if (const auto* qualify = std::get_if<cases::QualifyGUI>(&command)) {
        EnrollmentCommands(state_, with_).qualifyGUI(qualify->thread.storedThread(), qualify->enabled);
    } else if (auto* put = std::get_if<cases::Put>(&command)) {
        BacklogCommands backlog(state_, with_);
        co_await backlog.put(std::move(put->item), std::move(configuration));
    } else if (const auto* move = std::get_if<cases::Move>(&command)) {
        BacklogCommands(state_, with_).move(*move);
    } else if (const auto* cancel = std::get_if<cases::Cancel>(&command)) {
        TaskResolution resolution(state_, with_);
        co_await resolution.cancel(cancel->id);
    } else if (const auto* resolve = std::get_if<cases::Resolve>(&command)) {
        TaskResolution resolution(state_, with_);
        co_await resolution.resolve(*resolve);
    } else if (const auto* report = std::get_if<cases::Report>(&command)) {
        // Reports that `TerminalTurnAcceptance` reads from a final response come through this
        // branch too. An exception thrown here reaches its catch, where the text becomes part of
        // the reason for holding the task.
        reportIntake::record(state_.store, report->report);
    } else if (const auto* approve = std::get_if<cases::ApproveNextDispatch>(&command)) {
        TaskResolution(state_, with_).approveNextDispatch(*approve);
    } else {
        // The chain has to test every other alternative first: one added to the variant without
        // its own branch would end here and throw std::bad_variant_access.
        const auto& review = std::get<cases::ReviewRemainingDispatch>(command);
        BoundedTestReviewer reviewer(state_, with_);
        co_await reviewer.review(BoundedTestReview{review.taskID, review.boundsID, review.completedRunID,
                                                   review.reviewID, review.expiresAt},
                                 std::move(configuration));
    }
}

// With routing, the request is compared with the configuration derived from the account budgets.
// If the allowance fields match, the whole request is saved; if they alone differ, the change goes
// to the budgets; if other settings differ as well, it is refused. Given caps are checked before
// the first await, so a bad one changes nothing.
asio::awaitable<void> WorkQueueCommands::configure(WorkQueueConfiguration request) {
    if (request.maximumUsedPercent && !isPercentCap(*request.maximumUsedPercent))
        throw Refusal::invalid(std::string(capOutOfRange));
    if (request.cursor && !isPercentCap(request.cursor->maximumUsedPercent))
        throw Refusal::invalid(std::string(cursorCapOutOfRange));

    // The save comes first, so if it throws, the bounded admission stays as it was. Closing
    // follows any save of a paused or disabled configuration, not just the change into that state.
    const auto saveRequest = [this](const WorkQueueConfiguration& saved) {
        state_.store.save([&](WorkQueueSnapshot& queue) { queue.configuration = saved; });
        if (stopsTaskExecution(saved))
            closeBoundedAdmission(state_.store, pausedOrDisabled);
    };
    if (!with_.routing) {
        saveRequest(request);
        co_return;
    }

    const std::int64_t generation = state_.store.generation();
    const std::string codexHome = state_.store.journal().codexHome();
    const WorkQueueConfiguration compatible =
        co_await with_.routing->compatibilityConfiguration(state_.store.value().configuration, codexHome);
    // Another call may have run during the await. If this command read 8 and a second one raised
    // it to 9, `compatible` may rest on old settings, so the request is refused before anything is
    // written.
    if (state_.store.generation() != generation)
        throw Refusal::unavailable(std::string(settingsChanged));

    // An omitted Cursor allowance means "unchanged"; filling it in keeps the comparison below from
    // seeing a removal.
    if (!request.cursor)
        request.cursor = compatible.cursor;
    // The cap, its window and the subscription flag are taken over together, so a kept cap is not
    // paired with another window. A request that only pauses the queue, with a derived cap of 80,
    // gets 80 here and then passes as a plain settings change.
    if (!request.maximumUsedPercent && compatible.maximumUsedPercent) {
        request.maximumUsedPercent = compatible.maximumUsedPercent;
        request.capWindow = compatible.capWindow;
        request.subscriptionOnlyVerified = compatible.subscriptionOnlyVerified;
    }
    if (budgetFieldsEqual(request, compatible)) {
        saveRequest(request);
        co_return;
    }
    // Puts the derived allowance into the request, so any difference left lies in other settings.
    // Changing the cap from 80 to 60 alone passes; changing it and pausing in one request is
    // refused.
    if (replacingBudgetFields(request, compatible) != compatible)
        throw Refusal::invalid(std::string(mixedChange));

    // Only the allowance changes: it belongs to the account budgets, and the queue's fields are
    // derived from them again. Other commands may change the configuration during these hops, so
    // only the derived allowance fields are taken onto the configuration as it is afterwards.
    co_await with_.routing->applyCompatibilityBudget(request, compatible, codexHome);
    const WorkQueueConfiguration derived =
        co_await with_.routing->compatibilityConfiguration(state_.store.value().configuration, codexHome);
    // The configuration is read again here because the await above may have let another command
    // change it. The budget is already applied by now, so this step merges where the first await's
    // check refuses.
    state_.store.replaceConfigurationUnjournaled(
        replacingBudgetFields(state_.store.value().configuration, derived));
}

} // namespace corvane
