#include "app/AccountBudgetDraft.hpp"

#include "app/presentation/settings/TypedNumber.hpp"
#include "domain/text/formats/LocaleNumber.hpp"
#include "engine/continuation/ContinuationReasons.hpp"

#include <cmath>
#include <exception>
#include <utility>

namespace corvane {

AccountBudgetDraft::AccountBudgetDraft(AccountBudget budget, Write write, std::string locale)
    : cap_(capText(budget, locale))
    , included_(budget.includedOnlyConfirmed)
    , saved_(budget)
    , latest_(budget)
    , write_(std::move(write))
    , locale_(std::move(locale)) {}

std::string AccountBudgetDraft::capText(const AccountBudget& budget, const std::string& locale) {
    if (budget.caps.empty())
        return {};
    return text::localeNumber(budget.caps.front().percent, {.grouping = false}, locale);
}

// Copied rather than moved in: GCC 12 takes the bytes of a short text moved into the compared
// value for uninitialised (-Wmaybe-uninitialized).
void AccountBudgetDraft::editCap(const std::string& text) {
    cap_.set(text);
    markEdited();
}

void AccountBudgetDraft::editIncluded(bool included) {
    retryBudget_.set(std::nullopt);
    included_.set(included);
    markEdited();
}

void AccountBudgetDraft::markEdited() {
    editVersion_.set(editVersion_.get() + 1);
    dirty_.set(true);
    error_.set(std::nullopt);
    message_.set(saving_.get() ? "Saving earlier change\u2026" : "Editing");
}

void AccountBudgetDraft::receive(AccountBudget budget) {
    latest_.set(std::move(budget));
    if (saving_.get())
        return;
    if (!dirty_.get())
        adoptLatest();
    else if (latest_.get() != saved_.get())
        error_.set(std::string(conflictMessage));
}

void AccountBudgetDraft::useSavedPolicy() {
    if (saving_.get())
        return;
    // Nothing was saved: the line says what was done instead. Said first, so that an observer of
    // each change sees that the policy is being shown again, also while the error goes.
    message_.set(std::string(savedPolicyShownMessage));
    adoptLatest();
}

bool AccountBudgetDraft::refusedCap() const {
    return error_.get() == invalidCapMessage;
}

bool AccountBudgetDraft::hasSavedPolicy() const {
    return !latest_.get().caps.empty();
}

bool AccountBudgetDraft::showingSavedPolicy() const {
    return message_.get() == savedPolicyShownMessage;
}

void AccountBudgetDraft::adoptLatest() {
    saved_.set(latest_.get());
    included_.set(saved_.get().includedOnlyConfirmed);
    cap_.set(capText(saved_.get(), locale_));
    dirty_.set(false);
    retryBudget_.set(std::nullopt);
    error_.set(std::nullopt);
}

std::optional<AccountBudget> AccountBudgetDraft::proposal() const {
    const auto percent = typedDecimal(cap_.get());
    if (!percent || !std::isfinite(*percent) || *percent < 1 || *percent > 100)
        return std::nullopt;
    AccountBudget proposed = saved_.get();
    if (proposed.caps.empty())
        proposed.caps.push_back(AllowanceCap{.percent = *percent});
    else
        proposed.caps.front().percent = *percent;
    const auto& retry = retryBudget_.get();
    proposed.includedOnlyConfirmed = retry ? retry->includedOnlyConfirmed : included_.get();
    return proposed;
}

boost::asio::awaitable<void> AccountBudgetDraft::commit() {
    if (saving_.get()) {
        commitAgain_.set(true);
        co_return;
    }
    // Each pass writes what the edits say now against the budget the previous pass saved.
    do {
        commitAgain_.set(false);
        auto proposed = proposal();
        if (!proposed) {
            error_.set(std::string(invalidCapMessage));
            message_.set("Not saved");
            // The switch shows what is saved: a flag that this refusal leaves unsaved goes back,
            // as after a failed write.
            included_.set(saved_.get().includedOnlyConfirmed);
            co_return;
        }
        if (*proposed == saved_.get()) {
            dirty_.set(false);
            message_.set("Saved");
            error_.set(std::nullopt);
            co_return;
        }
        if (!co_await writeOnce(std::move(*proposed)))
            co_return;
    } while (commitAgain_.get());
}

boost::asio::awaitable<bool> AccountBudgetDraft::writeOnce(AccountBudget proposed) {
    const std::int64_t startVersion = editVersion_.get();
    saving_.set(true);
    message_.set("Saving\u2026");
    error_.set(std::nullopt);
    std::exception_ptr failure;
    try {
        // A named awaitable: GCC 12 destroys a temporary in an awaited call's arguments twice.
        boost::asio::awaitable<void> writing = write_(proposed, saved_.get());
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        error_.set(std::string(failurePrefix) + continuation::failureDescription(failure));
        message_.set("Not saved");
        retryBudget_.set(proposed);
        included_.set(saved_.get().includedOnlyConfirmed);
        saving_.set(false);
        co_return false;
    }
    saved_.set(proposed);
    latest_.set(proposed);
    retryBudget_.set(std::nullopt);
    const bool editedMeanwhile = editVersion_.get() != startVersion;
    if (!editedMeanwhile)
        included_.set(proposed.includedOnlyConfirmed);
    dirty_.set(editedMeanwhile);
    message_.set(editedMeanwhile ? "Editing \u00b7 previous change saved" : "Saved");
    saving_.set(false);
    co_return true;
}

} // namespace corvane
