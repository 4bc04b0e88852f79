/*
 * Hands routing commands to the generic codec for enumerations with payloads, keeping that
 * template's expansion over the variant's cases in one place.
 */
#include "domain/routing/RoutingCommand.hpp"

#include "domain/json/Codec.hpp"

namespace corvane::json {

Json Codec<RoutingCommand>::encode(const RoutingCommand& value, const Context& context) {
    return PayloadEnumCodec<RoutingCommand>::encode(value, context);
}

RoutingCommand Codec<RoutingCommand>::decode(const Json& value, const Context& context) {
    return PayloadEnumCodec<RoutingCommand>::decode(value, context);
}

} // namespace corvane::json
