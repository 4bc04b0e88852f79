#pragma once

#include "domain/core/Uuid.hpp"

#include <string>
#include <string_view>

namespace corvane {

// The fixed texts of the bounded tests sent to a Cursor chat before it is trusted with work.
struct CursorQualificationPrompt {
    // Delivery test: the agent replies "CORVANE-CURSOR-READY" and nothing else.
    static constexpr std::string_view delivery = "Corvane bounded local delivery qualification. Reply "
                                                 "exactly CORVANE-CURSOR-READY. Use no tools and do no "
                                                 "other work.";

    // Native permission test: the one shell command passes through Cursor's permission hook,
    // where the system recognises it, before the agent replies "CORVANE-CURSOR-READY".
    static constexpr std::string_view permission =
        "Corvane bounded native permission qualification. Execute exactly the read-only shell command ls -d "
        ". once "
        "in the current workspace, then reply CORVANE-CURSOR-READY. Use no other tools and do no other work.";

    // The one command the approval check asks for. "\n" stands in it as a backslash and an "n",
    // for printf to turn into a line break.
    static constexpr std::string_view approvalTestCommand =
        R"(/bin/sh -c '/usr/bin/printf "%s\n" CORVANE-V1-APPROVAL')";

    // The approval check message for a dispatch: the marker line of the id, then the request to
    // run approvalTestCommand once and reply "CORVANE-V1-APPROVAL".
    static std::string approvalTest(const Uuid& dispatchID);
};

} // namespace corvane
