#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/worker/WorkerCommand.hpp"

#include <string_view>

namespace corvane {

// What this release performs of the features the system carries. Work distribution through the
// work queue, Codex desktop chat preparation, Cursor auto-resume and desktop chat creation,
// messages to Cursor chats other than the bounded qualification and approval-check prompts, and
// messages to native command-line sessions stay fenced off. The worker command runtime asks
// before it performs a command or delivers a message and refuses what is not allowed.
struct V1ReleaseScope {
    // The refusal of a command this release does not perform.
    static constexpr std::string_view unavailable =
        "Work distribution and Cursor auto-resume are not available in v1";
    // The refusals of a delivery this release does not allow: on a delivery path, and on an
    // automatic-continuation path.
    static constexpr std::string_view surfaceUnavailable = "This execution surface is not available in v1";
    static constexpr std::string_view autoResumeUnavailable =
        platformText("Only Codex Desktop can auto-resume in v1");

    // Whether this release performs the command.
    static bool allows(const WorkerCommand& command);
    // Throws Refusal (unavailable) with `unavailable` for a command this release does not perform.
    static void require(const WorkerCommand& command);

    // Whether this release may deliver the message to the conversation: never to a native
    // session; to a Cursor chat only the delivery or permission qualification prompt, or the
    // approval-check message built for the id its marker line names; to a Codex conversation,
    // scoped or not, every message.
    static bool allowsDelivery(const ConversationRef& thread, std::string_view message);
};

} // namespace corvane
