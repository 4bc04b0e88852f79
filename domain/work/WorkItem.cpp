#include "domain/work/WorkItem.hpp"

#include "domain/json/Codec.hpp"

namespace corvane::json {

Json Codec<WorkItem>::encode(const WorkItem& value, const Context& context) {
    return RecordCodec<WorkItem>::encode(value, context);
}

WorkItem Codec<WorkItem>::decode(const Json& value, const Context& context) {
    return RecordCodec<WorkItem>::decode(value, context);
}

} // namespace corvane::json
