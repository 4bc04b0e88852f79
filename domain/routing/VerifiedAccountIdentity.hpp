#pragma once

#include "domain/agent/AgentProduct.hpp"
#include "domain/core/Hash.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

struct AccountContext;

// The native identity of an account context whose account was classified and verified. Contexts
// with equal identities are one account. Texts are kept exactly as stored: identifiers that
// differ in letter case or surrounding spaces are different identities.
struct VerifiedAccountIdentity {
    AgentProduct product{};
    std::string nativeAccountID;                 // never empty
    std::optional<std::string> organizationID{}; // never empty for an organisation account
    std::uint32_t owner = 0;
    std::string billingScope; // never empty

    // The identity of a context whose scope was verified and is personal or organisation, with a
    // native account id, a billing scope and, for an organisation, an organisation id; else none.
    static std::optional<VerifiedAccountIdentity> of(const AccountContext& context);

    // The five parts (product, native account id, "some:" + organisation or "none", owner,
    // billing scope), each written as its length in UTF-8 bytes, ":" and itself:
    // "5:codex6:acct-74:none2:424:plus". The lengths keep the key unambiguous whatever the parts
    // hold.
    std::string key() const;

    friend bool operator==(const VerifiedAccountIdentity&, const VerifiedAccountIdentity&) = default;
};
BOOST_DESCRIBE_STRUCT(VerifiedAccountIdentity, (),
                      (product, nativeAccountID, organizationID, owner, billingScope))

} // namespace corvane

template <>
struct std::hash<corvane::VerifiedAccountIdentity> : corvane::RecordHash<corvane::VerifiedAccountIdentity> {};
