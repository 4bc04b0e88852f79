#include "app/AccountBudgetDraft.hpp"

#include <utility>

namespace corvane {

AccountBudgetDraft::AccountBudgetDraft(AccountBudget saved, Write write)
    : saved_(std::move(saved))
    , write_(std::move(write)) {}

boost::asio::awaitable<void> AccountBudgetDraft::save(AccountBudget edited) {
    co_await write_(edited, saved_.get());
    saved_.set(std::move(edited));
}

} // namespace corvane
