/*
 * Converts worker snapshots to and from JSON by passing the value and context unchanged to the
 * record codec, which does all the work.
 */
#include "domain/worker/WorkerSnapshot.hpp"

#include "domain/json/Codec.hpp"

namespace corvane::json {

Json Codec<WorkerSnapshot>::encode(const WorkerSnapshot& snapshot, const Context& context) {
    return RecordCodec<WorkerSnapshot>::encode(snapshot, context);
}

WorkerSnapshot Codec<WorkerSnapshot>::decode(const Json& value, const Context& context) {
    return RecordCodec<WorkerSnapshot>::decode(value, context);
}

} // namespace corvane::json
