/*
 * Answers questions about a work target from its optional fields, each with a fallback, and gives
 * it a JSON form whose writing is generic while its reading goes through decodeWithStoredThreads.
 */
#include "domain/agent/WorkTarget.hpp"

#include "domain/agent/StoredThreadCodec.hpp"

namespace corvane {

AgentExecutionSurface WorkTarget::executionSurface() const {
    if (identity)
        return identity->surface;
    if (const auto reference = thread.nativeSession())
        return reference->surface;
    return AgentExecutionSurface::desktop;
}

AgentProvider WorkTarget::provider() const {
    return identity ? identity->provider : AgentProvider::codex;
}

std::string_view WorkTarget::label() const {
    // The namespace is spelled out because the member label() would otherwise hide the free
    // functions.
    return product ? corvane::label(*product) : corvane::label(provider());
}

namespace json {

Json Codec<WorkTarget>::encode(const WorkTarget& value, const Context& context) {
    return RecordCodec<WorkTarget>::encode(value, context);
}

WorkTarget Codec<WorkTarget>::decode(const Json& value, const Context& context) {
    return decodeWithStoredThreads<WorkTarget>(value, context);
}

} // namespace json
} // namespace corvane
