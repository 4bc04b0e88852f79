/*
 * Recognises a subscription plan by looking up its lower-cased name in a fixed list.
 */
#include "domain/agent/WorkAllowance.hpp"

#include "domain/text/Text.hpp"

#include <algorithm>
#include <array>

namespace corvane {

bool WorkAllowance::isSubscriptionPlan(const std::optional<std::string>& plan) {
    static constexpr std::array<std::string_view, 7> subscriptionPlans{
        "plus", "pro", "team", "business", "enterprise", "edu", "go"};
    // The presence test must come first, since an absent plan cannot be dereferenced; "Pro"
    // matches.
    return plan && std::ranges::find(subscriptionPlans, text::lowercased(*plan)) != subscriptionPlans.end();
}

} // namespace corvane
