#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/codex/CodexAccountIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/json/JSONValue.hpp"

namespace corvane {

// Reads the app-server's account answers: the "account/read" result (its "account" object) and
// the "account/rateLimits/read" result (included-usage snapshots with their windows).
namespace CodexAccountAnswers {

// Both answers below start with the paid-account test: the answer's "account" is a ChatGPT
// account ("type" "chatgpt") on a subscription plan ("planType", see
// WorkAllowance::isSubscriptionPlan).

// The paid-account test of allowance() alone, for a caller that must not ask for the rate limits
// of an account that fails it: throws Refusal (unavailable) "A paid ChatGPT
// subscription could not be verified".
void requirePaidSubscription(const JSONValue& accountAnswer);

// The account's identity: its "id" when that is a text, else its "email" when that is one, and
// its "workspaceId" when a text. Throws Refusal (unavailable) "The native
// subscription account could not be verified" when the account is not paid or the chosen id is
// empty (an empty "id" is chosen even when an email is there).
CodexAccountIdentity identity(const JSONValue& accountAnswer);

// The allowance evidence observed at `now`, for an account that passes requirePaidSubscription. The snapshots
// are the values of "rateLimitsByLimitId" whenever that is an object, even an empty one, else the single
// "rateLimits" value. Each snapshot's "primary" then "secondary" window (absent or null ones
// skipped) is named by its "limitId" text, else "codex", then "/" and the key; "resetsAt" is
// seconds since 1970. Throws Refusal (unavailable) "An additional individual limit
// needs a qualified quota adapter" or "Codex reports an active usage limit" when any snapshot
// carries a non-null "individualLimit" or "rateLimitReachedType" (checked per snapshot before its
// windows), "No included-usage windows were returned" when no window remains, and DataFault
// (invalid) for a window without a number "usedPercent" and a finite number "resetsAt".
WorkAllowance allowance(const JSONValue& accountAnswer, const JSONValue& rateLimitsAnswer, Date now);

} // namespace CodexAccountAnswers
} // namespace corvane
