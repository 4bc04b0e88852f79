#include "domain/agent/WorkTarget.hpp"

#include "domain/agent/ConversationRef.hpp"

namespace corvane {

AgentExecutionSurface WorkTarget::executionSurface() const {
    if (identity)
        return identity->surface;
    if (const auto reference = NativeSessionReference::parse(thread))
        return reference->surface;
    return AgentExecutionSurface::desktop;
}

AgentProvider WorkTarget::provider() const {
    return identity ? identity->provider : AgentProvider::codex;
}

std::string_view WorkTarget::label() const {
    return product ? corvane::label(*product) : corvane::label(provider());
}

} // namespace corvane
