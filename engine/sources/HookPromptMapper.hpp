#pragma once

#include "domain/approval/AgentPrompt.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/hook/HookRequest.hpp"

#include <string_view>

// Turns a hook request into the prompt the approval engine follows. Used by the hook source and
// by the Cursor runtime.
namespace corvane::HookPromptMapper {

// The hook event the hook tool's self-test sends; it is answered at once and never becomes a prompt.
inline constexpr std::string_view selfTestEvent = "CorvaneSelfTest";

// "hook|" followed by the request id in upper case.
PromptID promptID(const Uuid& requestID);

// The prompt of a request: its id from the request id, the hooks source, the request's agent,
// the hook channel, where it runs (surface and label, from the request's context) and what it
// asks (summary and family, from its tool; a request the hook had to cut brings the summary the
// hook made of it, for what the cut took away: HookRequest::asked). Never observe-only.
AgentPrompt prompt(const HookRequest& request);

} // namespace corvane::HookPromptMapper
