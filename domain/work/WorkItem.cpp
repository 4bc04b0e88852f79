/*
 * Encodes a task with the plain record codec but decodes it through decodeWithStoredThreads, so
 * reading and writing take different paths.
 */
#include "domain/work/WorkItem.hpp"

#include "domain/agent/StoredThreadCodec.hpp"

namespace corvane::json {

Json Codec<WorkItem>::encode(const WorkItem& value, const Context& context) {
    return RecordCodec<WorkItem>::encode(value, context);
}

WorkItem Codec<WorkItem>::decode(const Json& value, const Context& context) {
    return decodeWithStoredThreads<WorkItem>(value, context);
}

} // namespace corvane::json
