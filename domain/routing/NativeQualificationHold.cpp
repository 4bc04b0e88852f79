/*
 * Carries a qualification hold to and from JSON; the stored-thread decoder matters on reading
 * because the hold's `id` is itself a conversation reference.
 */
#include "domain/routing/NativeQualificationHold.hpp"

#include "domain/agent/StoredThreadCodec.hpp"

namespace corvane::json {

Json Codec<NativeQualificationHold>::encode(const NativeQualificationHold& value, const Context& context) {
    return RecordCodec<NativeQualificationHold>::encode(value, context);
}

NativeQualificationHold Codec<NativeQualificationHold>::decode(const Json& value, const Context& context) {
    return decodeWithStoredThreads<NativeQualificationHold>(value, context);
}

} // namespace corvane::json
