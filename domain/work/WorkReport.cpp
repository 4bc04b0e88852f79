/*
 * Writes a report as a plain record but reads it through decodeWithStoredThreads, which handles
 * the thread an agent has named.
 */
#include "domain/work/WorkReport.hpp"

#include "domain/agent/StoredThreadCodec.hpp"

namespace corvane::json {

Json Codec<WorkReport>::encode(const WorkReport& value, const Context& context) {
    return RecordCodec<WorkReport>::encode(value, context);
}

WorkReport Codec<WorkReport>::decode(const Json& value, const Context& context) {
    return decodeWithStoredThreads<WorkReport>(value, context);
}

} // namespace corvane::json
