/*
 * Admits an account context as an identity only when its checks pass, and turns an identity into
 * one unambiguous key text.
 */
#include "domain/routing/VerifiedAccountIdentity.hpp"

#include "domain/routing/AccountContext.hpp"

namespace corvane {
namespace {

// The length tells where a part ends: "ab" and "c" give "2:ab1:c", while "a" and "bc" give
// "1:a2:bc".
void appendLengthPrefixed(std::string& key, std::string_view part) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
}

} // namespace

std::optional<VerifiedAccountIdentity> VerifiedAccountIdentity::of(const AccountContext& context) {
    if (context.scopeVerified != true || context.scope == AccountScope::unclassified)
        return std::nullopt;
    if (context.nativeAccountID.empty() || context.billingScope.empty())
        return std::nullopt;
    if (context.scope == AccountScope::organization &&
        (!context.organizationID || context.organizationID->empty())) {
        return std::nullopt;
    }
    return VerifiedAccountIdentity{context.product, context.nativeAccountID, context.organizationID,
                                   context.owner, context.billingScope};
}

std::string VerifiedAccountIdentity::key() const {
    std::string key;
    appendLengthPrefixed(key, enumText(product));
    appendLengthPrefixed(key, nativeAccountID);
    // The "some:" tag keeps an organisation called "none" ("9:some:none") apart from no
    // organisation ("4:none"), and an empty id ("5:some:") apart from both.
    appendLengthPrefixed(key, organizationID ? "some:" + *organizationID : std::string("none"));
    appendLengthPrefixed(key, std::to_string(owner));
    appendLengthPrefixed(key, billingScope);
    return key;
}

} // namespace corvane
