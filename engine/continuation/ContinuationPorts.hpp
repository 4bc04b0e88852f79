#pragma once

#include "engine/continuation/AttachedWorkQueue.hpp"
#include "engine/continuation/ChatOpening.hpp"
#include "engine/continuation/ChatUnloading.hpp"
#include "engine/continuation/ContinuationChats.hpp"
#include "engine/continuation/ResumeAdmission.hpp"
#include "engine/continuation/WorkspaceCanonicaliser.hpp"

#include <memory>

namespace corvane {

class AccountRoutingEngine;

// What the continuation engine reaches the outside world through, fixed for its life. Only the
// chats are required; an absent part means the step it serves is skipped. The runtime passes
// true for both flags.
struct ContinuationPorts {
    std::shared_ptr<ContinuationChats> chats;
    std::shared_ptr<AttachedWorkQueue> workQueue{};
    std::shared_ptr<ResumeAdmission> admission{};         // absent: nothing is admitted
    std::shared_ptr<AccountRoutingEngine> routing{};      // absent: no concurrency limits
    std::shared_ptr<ChatOpening> opening{};               // absent: chats are not opened first
    std::shared_ptr<WorkspaceCanonicaliser> workspaces{}; // absent: workspaces compared as written
    std::shared_ptr<ChatUnloading> unloading{};           // absent: chats are left as their turns end
    // Automatic resumes of desktop conversations wait while the desktop is not interactive.
    bool requiresInteractiveDesktop = true;
    // Automatic messages to Codex desktop conversations carry the dispatch marker.
    bool stampsAutomaticDesktopMessages = true;
};

} // namespace corvane
