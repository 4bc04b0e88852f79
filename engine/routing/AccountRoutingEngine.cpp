#include "engine/routing/AccountRoutingEngine.hpp"

#include "domain/work/ContinuationFailure.hpp"
#include "engine/routing/AccountLookup.hpp"
#include "engine/routing/AccountRegistration.hpp"
#include "engine/routing/DisplaySnapshot.hpp"
#include "engine/routing/RoutingCommands.hpp"
#include "storage/routing/AccountPolicyMigration.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace corvane {
namespace {

// The description of the error in flight, as the issue texts carry it.
std::string describeCurrentError() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown storage error";
    }
}

// Whether anything stands at the path. A path whose status cannot be read counts as present, so
// the journal's own checks decide about it.
bool entryExists(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return status.type() != std::filesystem::file_type::not_found;
}

} // namespace

AccountRoutingEngine::AccountRoutingEngine(const asio::any_io_executor& executor, RoutingJournal journal,
                                           std::optional<std::string> cursorAccountID, Now now)
    : Actor(executor)
    , journal_(std::move(journal))
    , now_(std::move(now)) {
    try {
        if (!entryExists(journal_.path())) {
            // The migration of an empty journal only marks it migrated; the mark is stored with the
            // first change, and nothing is written before there is something to keep.
            value_ = migratedAccountPolicy(RoutingSnapshot{}, cursorAccountID);
            return;
        }
        RoutingSnapshot loaded = journal_.migrateAccountPolicy(cursorAccountID);
        loaded.accountSummaries.reset();
        loaded.observations.clear();
        for (HandoffRecord& handoff : loaded.handoffs)
            handoff.settleInterruptedSubmission();
        journal_.save(loaded);
        value_ = std::move(loaded);
    } catch (...) {
        value_ = RoutingSnapshot{};
        value_.issue = std::string(heldPrefix) + describeCurrentError();
        writable_ = false;
    }
}

asio::awaitable<RoutingSnapshot> AccountRoutingEngine::snapshot() {
    return onStrand([this]() -> asio::awaitable<RoutingSnapshot> {
        co_return displaySnapshot(value_, now_(), text::NameCollation::user());
    });
}

asio::awaitable<Uuid> AccountRoutingEngine::migrateDefaultContext(DefaultContextRequest request) {
    return onStrand([this, request = std::move(request)]() -> asio::awaitable<Uuid> {
        AccountContext context = defaultAccountContext(request, value_.accounts);
        co_return registerDiscovered(std::move(context), request.fresh, request.capability);
    });
}

asio::awaitable<std::int64_t> AccountRoutingEngine::revision() {
    return onStrand([this]() -> asio::awaitable<std::int64_t> { co_return epoch_; });
}

asio::awaitable<Uuid> AccountRoutingEngine::inventoryCursor(AccountContext context,
                                                            WorkQueueConfiguration legacy,
                                                            AgentCapability capability) {
    return onStrand([this, context = std::move(context), legacy = std::move(legacy),
                     capability = std::move(capability)]() -> asio::awaitable<Uuid> {
        AccountContext inventoried = inventoriedCursorContext(context, legacy, value_.accounts);
        std::optional<WorkAllowance> allowance;
        const std::string binding = inventoried.binding();
        for (const AccountObservation& observation : value_.observations) {
            const auto account =
                std::ranges::find(value_.accounts, observation.accountID, &AccountContext::id);
            if (account != value_.accounts.end() && account->binding() == binding) {
                allowance = observation.allowance;
                break;
            }
        }
        co_return registerDiscovered(std::move(inventoried), allowance, capability);
    });
}

asio::awaitable<void> AccountRoutingEngine::command(RoutingCommand command) {
    return onStrand([this, command = std::move(command)]() -> asio::awaitable<void> {
        requireWritable();
        RoutingSnapshot next = value_;
        applyRoutingCommand(next, command);
        persist(std::move(next));
        co_return;
    });
}

asio::awaitable<Uuid> AccountRoutingEngine::discovered(AccountContext context,
                                                       std::optional<WorkAllowance> allowance,
                                                       AgentCapability capability) {
    return onStrand([this, context = std::move(context), allowance = std::move(allowance),
                     capability = std::move(capability)]() -> asio::awaitable<Uuid> {
        co_return registerDiscovered(context, allowance, capability);
    });
}

asio::awaitable<void> AccountRoutingEngine::observe(Uuid accountID, std::optional<WorkAllowance> allowance,
                                                    AgentCapability capability) {
    return onStrand([this, accountID, allowance = std::move(allowance),
                     capability = std::move(capability)]() -> asio::awaitable<void> {
        if (std::ranges::find(value_.accounts, accountID, &AccountContext::id) != value_.accounts.end())
            replaceObservation(value_, accountID, allowance, capability, now_());
        co_return;
    });
}

asio::awaitable<std::optional<AccountContext>> AccountRoutingEngine::account(WorkTarget target) {
    return onStrand([this, target = std::move(target)]() -> asio::awaitable<std::optional<AccountContext>> {
        co_return accountForTarget(value_.accounts, target);
    });
}

asio::awaitable<std::optional<AccountContext>>
AccountRoutingEngine::matching(AgentProduct product, std::string root,
                               std::optional<std::string> nativeAccount) {
    return onStrand(
        [this, product, root = std::move(root),
         nativeAccount = std::move(nativeAccount)]() -> asio::awaitable<std::optional<AccountContext>> {
            co_return matchingAccount(value_.accounts, product, root, nativeAccount);
        });
}

Uuid AccountRoutingEngine::registerDiscovered(AccountContext context,
                                              const std::optional<WorkAllowance>& allowance,
                                              const AgentCapability& capability) {
    requireWritable();
    AccountRegistration registration =
        AccountRegistration::make(value_, std::move(context), allowance, capability, now_());
    if (registration.needsStore)
        persist(std::move(registration.state));
    else
        value_ = std::move(registration.state);
    return registration.accountID;
}

void AccountRoutingEngine::requireWritable() const {
    if (!writable_)
        throw ContinuationFailure::unavailable(value_.issue.value_or(std::string(storageUnavailable)));
}

void AccountRoutingEngine::persist(RoutingSnapshot next) {
    // Held means the state may be the empty default over a good journal: storing it would lose
    // every record, so nothing is written until the process starts again.
    requireWritable();
    // A state the journal would refuse is refused here, before the store, so one bad record
    // refuses its own change instead of holding all routing.
    journal_.validate(next);
    try {
        journal_.save(next);
    } catch (...) {
        writable_ = false;
        value_.issue = std::string(reconciliationPrefix) + describeCurrentError();
        throw;
    }
    value_ = std::move(next);
    ++epoch_;
}

} // namespace corvane
