/*
 * Builds account contexts and derives from their fields the keys and choices that routing
 * compares. Both keys go through one joining helper, so their parts and the order of them decide
 * which contexts count as the same; changing either changes which accounts are treated as one.
 */
#include "domain/routing/AccountContext.hpp"

#include "domain/routing/VerifiedAccountIdentity.hpp"

#include <utility>

namespace corvane {
namespace {

constexpr char keySeparator = '\0';
constexpr std::string_view personalOrganization = "personal";
constexpr std::string_view appBundleSuffix = ".app";
constexpr std::string_view insideAppBundle = ".app/";

// Appends the parts joined by NUL. The keys stay std::string throughout: a C string would end at
// the first separator.
void appendJoined(std::string& key, std::initializer_list<std::string_view> parts) {
    // A flag rather than a test for an empty key, so that an empty first part still gets its
    // separator and the later parts keep their positions.
    bool first = true;
    for (const std::string_view part : parts) {
        if (!first)
            key.push_back(keySeparator);
        key.append(part);
        first = false;
    }
}

} // namespace

AccountContext AccountContext::make(const Uuid& id, std::string name, AgentProduct product,
                                    AccountScope scope, std::optional<std::string> organizationID,
                                    std::string nativeAccountID, std::string billingScope,
                                    std::string_view dataRoot, std::string_view executable,
                                    std::uint32_t owner, std::vector<AgentExecutionSurface> surfaces,
                                    const PathCanonicaliser& canonical) {
    // Fields not named here keep their defaults; launchPath stays absent, so launchExecutable()
    // gives the canonical executable until a caller sets it.
    return AccountContext{.id = id,
                          .name = std::move(name),
                          .product = product,
                          .scope = scope,
                          .organizationID = std::move(organizationID),
                          .nativeAccountID = std::move(nativeAccountID),
                          .billingScope = std::move(billingScope),
                          .dataRoot = canonical(dataRoot),
                          .executable = canonical(executable),
                          .owner = owner,
                          .surfaces = std::move(surfaces)};
}

std::string AccountContext::binding() const {
    std::string key;
    appendJoined(key, {enumText(product), std::to_string(owner), nativeAccountID,
                       organizationID ? std::string_view(*organizationID) : personalOrganization, dataRoot,
                       executable});
    return key;
}

std::string AccountContext::poolKey(std::string_view pool) const {
    std::string key;
    // Owner, native account id and paths are left out, so two installations with one billing scope
    // draw on the same pool.
    appendJoined(key, {vendorWord(product), billingScope, pool});
    return key;
}

AgentExecutionSurface AccountContext::connectionSurface() const {
    // The whole list is compared, so an empty list or one with a further surface goes on to the
    // path test.
    if (surfaces == std::vector{AgentExecutionSurface::cli})
        return AgentExecutionSurface::cli;
    const std::string_view path = executable;
    if (path.find(insideAppBundle) != std::string_view::npos || path.ends_with(appBundleSuffix)) {
        return AgentExecutionSurface::desktop;
    }
    return AgentExecutionSurface::cli;
}

bool AccountContext::sharesVerifiedAccount(const AccountContext& other) const {
    // Two absent identities would compare equal, so the presence of this one is tested first.
    const auto mine = VerifiedAccountIdentity::of(*this);
    return mine && mine == VerifiedAccountIdentity::of(other);
}

} // namespace corvane
