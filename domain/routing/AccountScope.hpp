#pragma once

#include "domain/core/EnumText.hpp"

#include <array>

namespace corvane {

// Whose allowance an account spends: the user's own, an organisation's, or not yet known. An
// unclassified account is never routed.
enum class AccountScope { personal, organization, unclassified };
BOOST_DESCRIBE_ENUM(AccountScope, personal, organization, unclassified)

inline constexpr std::array<AccountScope, 3> allAccountScopes{
    AccountScope::personal, AccountScope::organization, AccountScope::unclassified};

} // namespace corvane
