/*
 * Carries a managed chat to and from JSON: writing is the plain record form, while reading goes
 * through the decoder shared by records that hold stored threads.
 */
#include "domain/routing/ManagedChatRecord.hpp"

#include "domain/agent/StoredThreadCodec.hpp"

namespace corvane::json {

Json Codec<ManagedChatRecord>::encode(const ManagedChatRecord& value, const Context& context) {
    return RecordCodec<ManagedChatRecord>::encode(value, context);
}

ManagedChatRecord Codec<ManagedChatRecord>::decode(const Json& value, const Context& context) {
    return decodeWithStoredThreads<ManagedChatRecord>(value, context);
}

} // namespace corvane::json
