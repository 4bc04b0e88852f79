/*
 * Turns the account service's JSON answers into an account identity or a usage allowance, and
 * throws rather than return a partial result. Each public function first passes the account answer
 * through the same check for a paid ChatGPT plan. The allowance then walks the rate-limit
 * snapshots and collects their primary and secondary windows. A single snapshot that reports a
 * reached or individual limit refuses the whole answer.
 */
#include "domain/codex/CodexAccountAnswers.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Json.hpp"

#include <array>
#include <cmath>
#include <vector>

namespace corvane::CodexAccountAnswers {
namespace {

using json::Json;

const char* const unverifiedAccount = "The native subscription account could not be verified";
const char* const unverifiedSubscription = "A paid ChatGPT subscription could not be verified";

// The member under the key; nothing when the value is no object or lacks the key.
const Json* member(const Json& value, std::string_view key) {
    if (!value.is_object())
        return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> text(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    if (found == nullptr || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// A JSON null counts as absent, so a null "secondary" is skipped instead of failing as a malformed
// window.
bool isPresent(const Json* value) {
    return value != nullptr && !value->is_null();
}

const Json& paidAccount(const JSONValue& accountAnswer, const char* refusal) {
    const Json* account = member(accountAnswer.json(), "account");
    // A missing or non-string field reads as nothing, which differs from "chatgpt", so an
    // incomplete account is refused too.
    if (account == nullptr || !account->is_object() || text(*account, "type") != "chatgpt" ||
        !WorkAllowance::isSubscriptionPlan(text(*account, "planType")))
        throw Refusal::unavailable(refusal);
    return *account;
}

// The email stands in only when "id" is missing or not a string; an empty id is returned as it is.
std::optional<std::string> accountID(const Json& account) {
    if (auto id = text(account, "id"))
        return id;
    return text(account, "email");
}

// The snapshots of a rate-limit answer, in the answer's order.
std::vector<const Json*> snapshots(const Json& answer) {
    // An object here wins even when it is empty: "rateLimits" is then not consulted and the
    // allowance ends without windows.
    if (const Json* byLimit = member(answer, "rateLimitsByLimitId");
        byLimit != nullptr && byLimit->is_object()) {
        std::vector<const Json*> values;
        for (const Json& snapshot : *byLimit)
            values.push_back(&snapshot);
        return values;
    }
    // Static because its address is returned. Lookups in it find nothing, so a missing
    // "rateLimits" ends in the refusal for no windows.
    static const Json null;
    const Json* single = member(answer, "rateLimits");
    return {single != nullptr ? single : &null};
}

WorkAllowanceWindow window(const Json& value, std::string name) {
    const Json* used = member(value, "usedPercent");
    const Json* resets = member(value, "resetsAt");
    // Usage and reset time are required, and one bad window fails the whole allowance; the
    // duration below may be missing.
    if (used == nullptr || !used->is_number() || resets == nullptr || !resets->is_number() ||
        !std::isfinite(resets->get<double>()))
        throw DataFault(DataFault::invalid);
    WorkAllowanceWindow window{
        .name = std::move(name),
        .usedPercent = used->get<double>(),
        .resetsAt = Date::fromUnixSeconds(resets->get<double>()),
    };
    if (const Json* duration = member(value, "windowDurationMins");
        duration != nullptr && duration->is_number())
        window.durationMinutes = duration->get<double>();
    return window;
}

} // namespace

void requirePaidSubscription(const JSONValue& accountAnswer) {
    paidAccount(accountAnswer, unverifiedSubscription);
}

CodexAccountIdentity identity(const JSONValue& accountAnswer) {
    const Json& account = paidAccount(accountAnswer, unverifiedAccount);
    std::optional<std::string> id = accountID(account);
    // Stricter than the allowance, which accepts an account without an id.
    if (!id || id->empty())
        throw Refusal::unavailable(unverifiedAccount);
    return {std::move(*id), text(account, "workspaceId")};
}

WorkAllowance allowance(const JSONValue& accountAnswer, const JSONValue& rateLimitsAnswer, Date now) {
    const Json& account = paidAccount(accountAnswer, unverifiedSubscription);
    WorkAllowance allowance{
        .observedAt = now,
        .subscription = true,
        .windows = {},
        .source = "Codex account service",
        .accountID = accountID(account),
        .accountOrganizationID = text(account, "workspaceId"),
        .accountPlan = text(account, "planType"),
    };
    for (const Json* snapshot : snapshots(rateLimitsAnswer.json())) {
        if (isPresent(member(*snapshot, "individualLimit")))
            throw Refusal::unavailable("An additional individual limit needs a qualified quota adapter");
        if (isPresent(member(*snapshot, "rateLimitReachedType")))
            throw Refusal::unavailable("Codex reports an active usage limit");
        // Keeps window names apart between limits: limitId "x" gives "x/primary" and
        // "x/secondary", and a snapshot without one gives "codex/primary".
        const std::string limit = text(*snapshot, "limitId").value_or("codex");
        for (const char* key : {"primary", "secondary"}) {
            if (const Json* value = member(*snapshot, key); isPresent(value))
                allowance.windows.push_back(window(*value, limit + "/" + key));
        }
    }
    // An empty list would otherwise pass as a valid allowance that states no usage at all.
    if (allowance.windows.empty())
        throw Refusal::unavailable("No included-usage windows were returned");
    return allowance;
}

} // namespace corvane::CodexAccountAnswers
