#include "domain/routing/ExecutionConnection.hpp"

#include <algorithm>
#include <map>

namespace corvane {
namespace {

struct Offer {
    AgentExecutionSurface surface;
    const AccountContext* context;
};

// The surfaces a context offers: every surface of a Codex context, exactly its connection
// surface for any other product.
std::vector<AgentExecutionSurface> offeredSurfaces(const AccountContext& context) {
    if (context.product == AgentProduct::codex)
        return context.surfaces;
    return {context.connectionSurface()};
}

// Whether `a` is a better current context than `b` for a connection on `surface`. Uuid order is
// the order of the upper-case UUID text.
bool isPreferred(const AccountContext& a, const AccountContext& b, AgentExecutionSurface surface) {
    const bool aReached = a.connectionSurface() == surface;
    const bool bReached = b.connectionSurface() == surface;
    if (aReached != bReached)
        return aReached;
    if (a.identityVerifiedAt != b.identityVerifiedAt) {
        // An absent date counts as the most distant past.
        if (!a.identityVerifiedAt || !b.identityVerifiedAt)
            return a.identityVerifiedAt.has_value();
        return *a.identityVerifiedAt > *b.identityVerifiedAt;
    }
    return a.id < b.id;
}

ExecutionConnection connection(std::string id, std::vector<Offer> offers,
                               std::span<const AccountObservation> observations) {
    const AgentExecutionSurface surface = offers.front().surface;
    std::ranges::stable_sort(
        offers, [&](const Offer& a, const Offer& b) { return isPreferred(*a.context, *b.context, surface); });
    const AccountContext& current = *offers.front().context;

    std::vector<Uuid> historical;
    for (auto offer = std::next(offers.begin()); offer != offers.end(); ++offer)
        historical.push_back(offer->context->id);
    std::ranges::sort(historical);

    const auto observed = std::ranges::find(observations, current.id, &AccountObservation::accountID);
    return ExecutionConnection{
        .id = std::move(id),
        .surface = surface,
        .currentContextID = current.id,
        .historicalContextIDs = std::move(historical),
        .observation = observed == observations.end() ? std::nullopt : std::optional(*observed),
        .fingerprint = surface == AgentExecutionSurface::cli ? current.cliTransportFingerprint
                                                             : current.transportFingerprint,
    };
}

} // namespace

std::vector<ExecutionConnection> ExecutionConnection::of(std::string_view summaryID,
                                                         std::span<const AccountContext> contexts,
                                                         std::span<const AccountObservation> observations) {
    // Keyed by "<surface>:<data root>"; the map's byte order is the connections' id order, since
    // every id starts with the same summary id.
    std::map<std::string, std::vector<Offer>> groups;
    for (const AccountContext& context : contexts) {
        for (const AgentExecutionSurface surface : offeredSurfaces(context)) {
            std::string group(enumText(surface));
            group += ':';
            group += context.dataRoot;
            groups[std::move(group)].push_back(Offer{surface, &context});
        }
    }

    std::vector<ExecutionConnection> connections;
    connections.reserve(groups.size());
    for (auto& [group, offers] : groups) {
        std::string id(summaryID);
        id += ':';
        id += group;
        connections.push_back(connection(std::move(id), std::move(offers), observations));
    }
    return connections;
}

} // namespace corvane
