#pragma once

#include "domain/routing/AccountBudget.hpp"
#include "kit/ChangeSignal.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The editor of one account's allowance ceiling and its included-only flag: it checks the typed
// ceiling, turns the edit into a budget and writes it against the budget the edit was based on,
// so that a change made elsewhere is refused rather than overwritten. A write in flight never
// discards or overwrites a newer edit: commits asked for meanwhile collapse into one further
// pass, and an edit made meanwhile stays an edit. Every value is published; main thread only.
class AccountBudgetDraft {
public:
    // Stores the proposed budget provided the stored one is still `expected`; throws the refusal.
    using Write = std::function<boost::asio::awaitable<void>(AccountBudget proposed, AccountBudget expected)>;

    static constexpr std::string_view invalidCapMessage =
        "Enter a number from 1 to 100. The saved allowance policy is unchanged.";
    static constexpr std::string_view conflictMessage =
        "The saved policy changed elsewhere. Your edits are retained. Review the saved policy before "
        "retrying.";
    static constexpr std::string_view failurePrefix =
        "Couldn\u2019t save. Your previous policy is still in use. ";
    static constexpr std::string_view savedPolicyShownMessage = "Showing the saved allowance policy again.";

    // `locale` writes the ceiling text; empty means the user's.
    AccountBudgetDraft(AccountBudget budget, Write write, std::string locale = std::string());

    // The ceiling as typed, in percent of the included allowance.
    const Published<std::string>& cap() const { return cap_; }
    // Only confirmed included allowance is used.
    const Published<bool>& included() const { return included_; }
    // The budget the edits are based on, sent as the expected value.
    const Published<AccountBudget>& saved() const { return saved_; }
    const Published<bool>& saving() const { return saving_; }
    const Published<bool>& dirty() const { return dirty_; }
    // "Saved", "Editing", "Saving earlier change…", "Saving…", "Not saved", "Editing · previous
    // change saved" or, after "Use saved policy", "Showing the saved allowance policy again.".
    const Published<std::string>& message() const { return message_; }
    const Published<std::optional<std::string>>& error() const { return error_; }
    // The account's budget as last reported or written.
    const Published<AccountBudget>& latest() const { return latest_; }
    const Published<std::int64_t>& editVersion() const { return editVersion_; }
    // A commit was asked for while a write was in flight.
    const Published<bool>& commitAgain() const { return commitAgain_; }
    // The budget of the last failed write; while set, a commit sends its flag.
    const Published<std::optional<AccountBudget>>& retryBudget() const { return retryBudget_; }

    // The user's edits. Typing stores the text and marks an edit; flipping the switch forgets a
    // failed write's flag, stores the flag and marks an edit (the caller then commits).
    void editCap(const std::string& text);
    void editIncluded(bool included);
    // Counts an edit: dirty, no error, "Editing" (or "Saving earlier change…" during a write).
    void markEdited();
    // The account's budget as the worker reports it now; a clean editor adopts it silently, a
    // dirty one whose base differs is told of the conflict, and a write in flight only records it.
    void receive(AccountBudget budget);
    // "Use saved policy": drops the edits for the latest budget and says so; writes nothing, and
    // is ignored while a write runs.
    void useSavedPolicy();
    // Whether the error refuses the typed ceiling: nothing was written, so nothing waits to be
    // retried.
    bool refusedCap() const;
    // Whether there is a saved policy to go back to: the account's latest budget sets a ceiling.
    bool hasSavedPolicy() const;
    // Whether "Use saved policy" was the last thing done, its outcome still standing.
    bool showingSavedPolicy() const;
    // Writes the edited budget; never throws (failures show in `message` and `error`). A ceiling
    // that is no percent from 1 to 100 writes nothing, and the switch shows the saved flag again.
    boost::asio::awaitable<void> commit();

    // The ceiling text of a budget: its first cap's percent in the locale, without grouping
    // ("50", "99.5"); empty for a budget without caps.
    static std::string capText(const AccountBudget& budget, const std::string& locale = std::string());

private:
    // Takes the latest budget as the one the edits are based on, without edits.
    void adoptLatest();
    // The budget the current text and flag describe, or none when the text is no percent from
    // 1 to 100.
    std::optional<AccountBudget> proposal() const;
    // One write of the proposal; false when it failed.
    boost::asio::awaitable<bool> writeOnce(AccountBudget proposed);

    Published<std::string> cap_;
    Published<bool> included_;
    Published<AccountBudget> saved_;
    Published<bool> saving_{false};
    Published<bool> dirty_{false};
    Published<std::string> message_{"Saved"};
    Published<std::optional<std::string>> error_{std::nullopt};
    Published<AccountBudget> latest_;
    Published<std::int64_t> editVersion_{0};
    Published<bool> commitAgain_{false};
    Published<std::optional<AccountBudget>> retryBudget_{std::nullopt};
    Write write_;
    std::string locale_;
};

} // namespace corvane
