/*
 * Builds routing decisions and carries them to and from JSON, with the chosen thread read by the
 * stored-thread decoder.
 */
#include "domain/routing/RouteDecision.hpp"

#include "domain/agent/StoredThreadCodec.hpp"

#include <utility>

namespace corvane {

RouteDecision RouteDecision::make(const Uuid& taskID, std::optional<Uuid> accountID,
                                  std::optional<ConversationRef> thread, Date date, std::string reason,
                                  std::map<std::string, std::string> waiting, IdSource& ids) {
    // The values are matched to fields by position, so a field added or reordered in the struct
    // must be followed here.
    return RouteDecision{ids.next(),        taskID, std::move(accountID),
                         std::move(thread), date,   std::move(reason),
                         std::move(waiting)};
}

namespace json {

Json Codec<RouteDecision>::encode(const RouteDecision& value, const Context& context) {
    // `RecordCodec` is named outright because `Codec<RouteDecision>` is this specialisation and
    // would call itself.
    return RecordCodec<RouteDecision>::encode(value, context);
}

RouteDecision Codec<RouteDecision>::decode(const Json& value, const Context& context) {
    return decodeWithStoredThreads<RouteDecision>(value, context);
}

} // namespace json
} // namespace corvane
