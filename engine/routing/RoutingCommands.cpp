/*
 * Carries out one user command as edits on the routing state. The command is a variant: visiting
 * it selects the apply overload for its payload, and a connection change is dispatched once more
 * to the set overloads. Handlers look up the records they need and make their checks before their
 * first write, and a failed check leaves by exception through refuse. Nothing is validated as a
 * whole or stored here.
 */
#include "engine/routing/RoutingCommands.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvane {
namespace {

namespace rc = routingCommand;
namespace cs = connectionSetting;

// Being noreturn, it lets a handler write "if (!stored) refuse(...)" and use the pointer right
// after, with no else branch.
[[noreturn]] void refuse(const char* sentence) {
    throw Refusal::invalid(sentence);
}

// Unlike the lookup in StoredRecords.hpp this one hands out a writable pointer into
// state.accounts. It holds only while no account is added or removed, and the handlers here change
// accounts in place.
AccountContext* storedAccount(RoutingSnapshot& state, const Uuid& id) {
    const auto found = std::ranges::find(state.accounts, id, &AccountContext::id);
    return found == state.accounts.end() ? nullptr : &*found;
}

// An empty list passes, so a policy that authorises no account is accepted.
bool allRegistered(const RoutingSnapshot& state, const std::vector<Uuid>& ids) {
    return std::ranges::all_of(ids, [&](const Uuid& id) {
        return std::ranges::find(state.accounts, id, &AccountContext::id) != state.accounts.end();
    });
}

void apply(RoutingSnapshot& state, const rc::Configure& command) {
    state.configuration = command.configuration;
}

void apply(RoutingSnapshot& state, const rc::Account& command) {
    AccountContext* stored = storedAccount(state, command.account.id);
    if (!stored)
        refuse("Register accounts through native context discovery before configuring their policy");
    AccountContext edited = command.account;
    // The command carries a whole account rather than a single change, so the fields that identify
    // it must come back equal to the stored ones.
    if (edited.binding() != stored->binding() || edited.billingScope != stored->billingScope)
        refuse("Native account and billing identities cannot be edited; inspect the existing signed-in "
               "context again");
    // This check locks scope and organisation only when scopeVerified is true; for an unverified
    // account it lets a changed value through.
    if (stored->scopeVerified == true &&
        (edited.scope != stored->scope || edited.organizationID != stored->organizationID))
        refuse("Native organization classification cannot be overridden");
    // What discovery and qualification established is not the user's to edit.
    edited.scopeVerified = stored->scopeVerified;
    edited.identityVerifiedAt = stored->identityVerifiedAt;
    edited.transportFingerprint = stored->transportFingerprint;
    edited.cliTransportFingerprint = stored->cliTransportFingerprint;
    edited.issue = stored->issue;
    *stored = edited;
    // A budget belongs to the verified account, not to one context. If contexts A and B reach the
    // same account, editing A also overwrites B's budget, without comparing it first as the budget
    // command does.
    for (AccountContext& account : state.accounts) {
        if (account.sharesVerifiedAccount(edited))
            account.budget = edited.budget;
    }
    // Only the edited account loses its observations; contexts that merely received the new budget
    // keep theirs.
    std::erase_if(state.observations,
                  [&](const AccountObservation& observation) { return observation.accountID == edited.id; });
}

void apply(RoutingSnapshot& state, const rc::Budget& command) {
    const AccountContext* account = storedAccount(state, command.accountID);
    if (!account)
        refuse("This account connection is no longer registered");
    // One verified account keeps one budget across all the contexts that reach it.
    const AccountContext edited = *account;
    // All affected contexts are gathered before anything is written, so the comparison below
    // covers the whole group. The id test keeps the named account in the list even when
    // sharesVerifiedAccount does not hold between it and its own copy.
    std::vector<AccountContext*> targets;
    for (AccountContext& other : state.accounts) {
        if (other.id == edited.id || other.sharesVerifiedAccount(edited))
            targets.push_back(&other);
    }
    // One differing context is enough to refuse: if A holds the expected budget and B another,
    // neither is changed.
    if (std::ranges::any_of(targets,
                            [&](const AccountContext* target) { return target->budget != command.expected; }))
        refuse("The allowance policy changed elsewhere. Review the saved value and retry.");
    for (AccountContext* target : targets)
        target->budget = command.budget;
}

void set(AccountContext& account, const cs::Enabled& change) {
    account.enabled = change.enabled;
}
void set(AccountContext& account, const cs::Name& change) {
    account.name = text::trimmed(change.name);
}
void set(AccountContext& account, const cs::Priority& change) {
    // Numbers are stored as given, here and for concurrency. Ranges are left to the caller's
    // validation of the finished state.
    account.priority = change.priority;
}
void set(AccountContext& account, const cs::Concurrency& change) {
    account.maximumConcurrentTasks = change.maximumConcurrentTasks;
}
void set(AccountContext& account, const cs::Surfaces& change) {
    account.surfaces = change.surfaces;
}
void set(AccountContext& account, const cs::UsageNavigation& change) {
    account.allowUsageNavigation = change.allowUsageNavigation;
}

void apply(RoutingSnapshot& state, const rc::Connection& command) {
    AccountContext* account = storedAccount(state, command.accountID);
    if (!account)
        refuse("The execution connection is no longer registered");
    // The generic lambda needs a set overload for each kind of change, so a new kind without one
    // fails to compile.
    std::visit([&](const auto& change) { set(*account, change); }, command.change);
}

void apply(RoutingSnapshot& state, const rc::ProjectPolicy& command) {
    const auto current = std::ranges::find(state.projects, command.policy.id, &ProjectRoutingPolicy::id);
    // The stored policy is copied as an optional so that "none yet" can be compared too. A user
    // who started from no policy sends an empty expected value, and is refused if one with this id
    // has appeared since.
    const std::optional<ProjectRoutingPolicy> stored =
        current == state.projects.end() ? std::nullopt : std::optional(*current);
    if (stored != command.expected)
        refuse("The workspace sharing rule changed. Review it again before applying access.");
    if (!allRegistered(state, command.policy.authorizedAccountIDs))
        refuse("Workspace access references an unregistered connection");
    // Replacing by erase and append moves the policy to the end of the list, whereas the Project
    // command below keeps its place. The erase invalidates the iterator, which is not used
    // afterwards.
    if (current != state.projects.end())
        state.projects.erase(current);
    state.projects.push_back(command.policy);
}

// No expected value comes with this command, so the last writer wins.
void apply(RoutingSnapshot& state, const rc::Project& command) {
    if (!allRegistered(state, command.policy.authorizedAccountIDs))
        refuse("Project references an unregistered account");
    const auto current = std::ranges::find(state.projects, command.policy.id, &ProjectRoutingPolicy::id);
    if (current != state.projects.end())
        *current = command.policy;
    else
        state.projects.push_back(command.policy);
}

void apply(RoutingSnapshot& state, const rc::ManageChat& command) {
    if (std::ranges::find(state.projects, command.projectID, &ProjectRoutingPolicy::id) ==
        state.projects.end())
        refuse("Choose an existing project policy");
    if (!state.managedChats)
        refuse("Discover this project's chats first");
    // Thread and project must both match: a chat discovered under another project does not count,
    // even if its thread is the same.
    const auto record = std::ranges::find_if(*state.managedChats, [&](const ManagedChatRecord& chat) {
        return chat.thread == command.thread.storedThread() && chat.projectID == command.projectID;
    });
    if (record == state.managedChats->end())
        refuse("Discover this project's chats first");
    record->enabled = command.enabled;
    // Set when switching off as well as on, because either way the user has made the choice for
    // this chat.
    record->explicitlyManaged = true;
}

// Tasks and native contexts change through the work queue and the native execution registry,
// which the application runtime drives; the routing state alone cannot apply them.
template <class Command>
requires std::same_as<Command, rc::Assign> || std::same_as<Command, rc::RepeatedWork> ||
    std::same_as<Command, rc::RegisterCodexContext> || std::same_as<Command, rc::QualifyCodexContext> ||
    std::same_as<Command, rc::PrepareCLI> || std::same_as<Command, rc::QualifyCLI> ||
    std::same_as<Command, rc::ResolveNativeQualification>
void apply(RoutingSnapshot&, const Command&) {
    // The constraint names each accepted type, so a new command without a handler breaks the build
    // instead of ending up here unnoticed.
    refuse("Task and native context changes require the app runtime");
}

} // namespace

void applyRoutingCommand(RoutingSnapshot& state, const RoutingCommand& command) {
    std::visit([&](const auto& payload) { apply(state, payload); }, command);
}

} // namespace corvane
