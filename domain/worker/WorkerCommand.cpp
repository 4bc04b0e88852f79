/*
 * Converts worker commands to and from JSON by handing both directions, context included, to the
 * payload-enumeration codec, with no checks added here.
 */
#include "domain/worker/WorkerCommand.hpp"

#include "domain/json/Codec.hpp"

namespace corvane::json {

Json Codec<WorkerCommand>::encode(const WorkerCommand& command, const Context& context) {
    return PayloadEnumCodec<WorkerCommand>::encode(command, context);
}

WorkerCommand Codec<WorkerCommand>::decode(const Json& value, const Context& context) {
    return PayloadEnumCodec<WorkerCommand>::decode(value, context);
}

} // namespace corvane::json
