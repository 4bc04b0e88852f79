#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/IdSource.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "networking/codex/CodexConnectionSetup.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace corvane {

// What the worker command runtime knows of a freshly observed Codex or Cursor account: the
// allowance just read, the conversation identity it was read through (none for the configured
// Codex home), the continuation settings, the older work-queue settings whose allowance policy
// the account inherits, the local owner, the transport's capability and the product (Codex when
// none is given). Without an identity, a Codex account also needs the executable that the
// configuration's selection resolves to, found off the engines' thread.
struct DefaultContextRequest {
    WorkAllowance fresh;
    std::optional<AgentTargetIdentity> identity{};
    ContinuationConfiguration configuration{};
    std::optional<FoundExecutable> executable{};
    WorkQueueConfiguration legacy{};
    std::uint32_t owner = 0;
    AgentCapability capability{};
    std::optional<AgentProduct> product{};
};

// The request with its paths canonical, as defaultAccountContext() takes it: the identity's data
// root and executable, or, without an identity, the configuration's Codex home (the found
// executable carries its own canonical form). Blocking: it looks at the files.
DefaultContextRequest canonicalRequest(DefaultContextRequest request);

// The verified native context of the request's account, with a new id from `ids` and the budget
// of the older queue policy; `stored` are the accounts already registered. The request's paths
// are canonical (see canonicalRequest()); no file is looked at. A Codex account is personal
// for the plans "plus", "pro" and "go" and otherwise needs its organisation id; a Cursor account
// needs the team id of a "team:<id>" account. Without an identity the Codex executable is the
// request's found one: the context keeps its canonical form as `executable` and the path it was
// found by as `launchPath`; without one the context cannot be made (CodexConnectionIssue
// `executableMissing`). Refusals are Refusal `unavailable`.
AccountContext defaultAccountContext(const DefaultContextRequest& request,
                                     std::span<const AccountContext> stored, IdSource& ids);

// A verified Cursor context with the budget of the older Cursor queue policy when that policy
// names its native account and no stored Cursor context on its data root already holds another
// confirmed budget for it; otherwise unchanged. Refuses anything but a verified Cursor context
// (Refusal `invalid`).
AccountContext inventoriedCursorContext(AccountContext context, const WorkQueueConfiguration& legacy,
                                        std::span<const AccountContext> stored);

} // namespace corvane
