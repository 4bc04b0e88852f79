#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/PathCanonicaliser.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountBudget.hpp"
#include "domain/routing/AccountScope.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One local agent account as the router sees it: the product, whose allowance it spends, where
// the agent keeps its data, through which surfaces work may reach it, its rank, its budget and
// the state of its verification. A decoded context keeps its paths exactly as stored; `make` is
// how new contexts are built.
struct AccountContext {
    Uuid id;
    std::string name;
    AgentProduct product{};
    AccountScope scope{};
    std::optional<bool> scopeVerified{}; // absent: never checked
    std::optional<std::string> organizationID{};
    std::string nativeAccountID; // allowance evidence must carry exactly this id
    std::string billingScope;
    std::string dataRoot;
    std::string executable; // canonical: its links resolved, so that it names the installation
    // The executable's path as it was found or chosen, its links kept: what is checked and run
    // (npm links "codex" to a script of another name). Absent in contexts made from a
    // conversation's identity, which hold the canonical path alone, and in those stored before it
    // was kept.
    std::optional<std::string> launchPath{};
    std::uint32_t owner = 0; // the local user id that owns the agent's data
    std::vector<AgentExecutionSurface> surfaces{};
    bool enabled = true;
    std::int64_t priority = 100; // lower ranks first
    std::int64_t maximumConcurrentTasks = 1;
    AccountBudget budget{};
    std::optional<Date> identityVerifiedAt{};
    std::optional<std::string> transportFingerprint{};    // of the qualified desktop transport
    std::optional<std::string> cliTransportFingerprint{}; // of the qualified command-line transport
    std::optional<bool> allowUsageNavigation{};           // absent: not decided
    std::optional<std::string> issue{};                   // while present the account is refused with it

    // A new context with the defaults above; `dataRoot` and `executable` are made canonical (which
    // changes only paths beginning with "/").
    static AccountContext make(const Uuid& id, std::string name, AgentProduct product, AccountScope scope,
                               std::optional<std::string> organizationID, std::string nativeAccountID,
                               std::string billingScope, std::string_view dataRoot,
                               std::string_view executable, std::uint32_t owner,
                               std::vector<AgentExecutionSurface> surfaces,
                               const PathCanonicaliser& canonical);

    // The path to check and run the executable by: `launchPath`, or else `executable`.
    const std::string& launchExecutable() const { return launchPath ? *launchPath : executable; }

    // The local account binding: product, owner, native account id, organisation (or "personal"),
    // data root and executable, joined with NUL. Contexts with equal bindings are one local
    // account binding.
    std::string binding() const;

    // The allowance pool of one window name: the product's vendor word, the billing scope and the
    // pool name, joined with NUL. Contexts of one vendor and billing scope share their pools.
    std::string poolKey(std::string_view pool) const;

    // The surface the context is reached through: the command line when `surfaces` is exactly
    // that one surface; else the desktop when the executable lies in or is an app bundle
    // (".app/" anywhere, or ".app" at its end); else the command line.
    AgentExecutionSurface connectionSurface() const;

    // Whether both contexts have a verified identity and the two are equal. A context without one
    // shares its account with none, not even itself.
    bool sharesVerifiedAccount(const AccountContext& other) const;

    friend bool operator==(const AccountContext&, const AccountContext&) = default;
};
BOOST_DESCRIBE_STRUCT(AccountContext, (),
                      (id, name, product, scope, scopeVerified, organizationID, nativeAccountID, billingScope,
                       dataRoot, executable, launchPath, owner, surfaces, enabled, priority,
                       maximumConcurrentTasks, budget, identityVerifiedAt, transportFingerprint,
                       cliTransportFingerprint, allowUsageNavigation, issue))

} // namespace corvane
