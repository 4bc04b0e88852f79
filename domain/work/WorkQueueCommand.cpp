/*
 * Hands both directions of a queue command's JSON conversion to PayloadEnumCodec; neither function
 * names an alternative of the variant.
 */
#include "domain/work/WorkQueueCommand.hpp"

#include "domain/json/Codec.hpp"

namespace corvane::json {

Json Codec<WorkQueueCommand>::encode(const WorkQueueCommand& value, const Context& context) {
    return PayloadEnumCodec<WorkQueueCommand>::encode(value, context);
}

WorkQueueCommand Codec<WorkQueueCommand>::decode(const Json& value, const Context& context) {
    return PayloadEnumCodec<WorkQueueCommand>::decode(value, context);
}

} // namespace corvane::json
