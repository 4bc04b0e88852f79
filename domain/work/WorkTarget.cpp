/*
 * Derives a target's surface, provider and display label, preferring recorded facts over defaults.
 */
#include "domain/work/WorkTarget.hpp"

#include "domain/routing/NativeSessionReference.hpp"

namespace corvane {

AgentExecutionSurface WorkTarget::executionSurface() const {
    if (identity) return identity->surface;
    // Without an identity, the thread key itself may name the surface; a key that does not parse
    // falls through to desktop.
    if (const auto reference = NativeSessionReference::parse(thread)) return reference->surface;
    return AgentExecutionSurface::desktop;
}

AgentProvider WorkTarget::provider() const {
    return identity ? identity->provider : AgentProvider::codex;
}

std::string_view WorkTarget::label() const {
    // The qualifier is needed because this member hides the free label functions.
    if (!product) return corvane::label(provider());
    switch (*product) {
    case AgentProduct::codex: return "Codex";
    case AgentProduct::chatGPTWork: return "ChatGPT Work";
    case AgentProduct::chatGPTChat: return "ChatGPT";
    case AgentProduct::claudeCode: return "Claude Code";
    case AgentProduct::cursor: return "Cursor";
    }
    return {};
}

} // namespace corvane
