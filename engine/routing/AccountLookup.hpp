#pragma once

#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/routing/AccountContext.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// The one account of `accounts` with this product whose data root is `dataRoot`, a canonical path,
// and, when `nativeAccount` is given, with that native account id; nothing when none or several
// match, since a guess could spend the wrong account's allowance.
std::optional<AccountContext> matchingAccount(std::span<const AccountContext> accounts, AgentProduct product,
                                              std::string_view dataRoot,
                                              const std::optional<std::string>& nativeAccount);

// The account a work target runs under: the one its account context id names; without an
// identity, the one matching its product (Codex when none) on its Codex home, which is canonical
// then; with an identity, the one account of its product (Cursor for a Cursor identity, else
// Codex, when none is given) whose owner, native account, data root and executable are the
// identity's. Nothing otherwise.
std::optional<AccountContext> accountForTarget(std::span<const AccountContext> accounts,
                                               const WorkTarget& target);

} // namespace corvane
