#pragma once

#include "domain/routing/AccountBudget.hpp"
#include "kit/ChangeSignal.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>

namespace corvane {

// The editor of one account's budget: the budget saved, and the write that saves an edit against
// the budget the edit started from, so that a concurrent change is refused rather than
// overwritten. Main thread only.
class AccountBudgetDraft {
public:
    // Saves the edited budget; the second budget is the one the edit started from. Throws the
    // refusal unchanged.
    using Write =
        std::function<boost::asio::awaitable<void>(AccountBudget edited, AccountBudget startedFrom)>;

    AccountBudgetDraft(AccountBudget saved, Write write);

    const Published<AccountBudget>& saved() const { return saved_; }

    // Writes the edit against the saved budget; once written, it is the saved budget. A failure
    // reaches the caller unchanged and leaves the saved budget as it was.
    boost::asio::awaitable<void> save(AccountBudget edited);

private:
    Published<AccountBudget> saved_;
    Write write_;
};

} // namespace corvane
