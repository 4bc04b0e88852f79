#pragma once

#include "domain/routing/RoutingSnapshot.hpp"

#include <optional>
#include <string>

namespace corvane {

// The one-time migration of the accounts' allowance policy, on a snapshot that has not had it
// (no accountPolicyVersion). Every verified account gets one budget across all its contexts, the
// strictest of theirs; the verified Cursor account chosen for the migration gets exactly one cap
// of 50 percent on every allowance window instead. The result carries accountPolicyVersion 1 and
// no account summaries.
//
// The Cursor account is `cursorAccountID` when given, else the native account id that every
// verified Cursor context shares; verified Cursor contexts with several ids and no choice are
// refused with "Choose the native Cursor account before migrating its allowance policy"
// (Refusal, invalid). Pure: nothing is read or written.
RoutingSnapshot migratedAccountPolicy(RoutingSnapshot snapshot,
                                      const std::optional<std::string>& cursorAccountID);

} // namespace corvane
