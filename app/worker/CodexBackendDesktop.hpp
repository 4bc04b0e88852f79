#pragma once

#include "app/automation/CodexDesktop.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"

namespace corvane {

// The Codex backend's view of the desktop: the user's session, the running Codex apps whose
// bundle holds an executable, and the chat opener, all over `desktop`.
CodexExecutionBackend::Desktop codexBackendDesktop(CodexDesktop desktop);

} // namespace corvane
