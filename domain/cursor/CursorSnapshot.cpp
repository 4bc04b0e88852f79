/*
 * Passes both directions of the snapshot's JSON form to RecordCodec, so that only this source
 * needs Codec.hpp and the header manages with JsonFwd.hpp.
 */
#include "domain/cursor/CursorSnapshot.hpp"

#include "domain/json/Codec.hpp"

namespace corvane::json {

Json Codec<CursorSnapshot>::encode(const CursorSnapshot& value, const Context& context) {
    return RecordCodec<CursorSnapshot>::encode(value, context);
}

CursorSnapshot Codec<CursorSnapshot>::decode(const Json& value, const Context& context) {
    return RecordCodec<CursorSnapshot>::decode(value, context);
}

} // namespace corvane::json
