#pragma once

#include "app/automation/CodexDesktop.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"

namespace corvane {

// The Codex backend's view of the desktop: the user's session, the running Codex apps whose
// bundle holds an executable, and the chat opener, all over `desktop`. The running apps are
// listed on `main`; the looks that may block (the session, the apps' canonical paths) run on
// `blocking`.
CodexExecutionBackend::Desktop codexBackendDesktop(CodexDesktop desktop, boost::asio::any_io_executor main,
                                                   boost::asio::any_io_executor blocking);

} // namespace corvane
