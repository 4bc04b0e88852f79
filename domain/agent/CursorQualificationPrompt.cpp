/*
 * Builds the approval check message in one pass: fixed prose around the shared command constant,
 * then DispatchMarker::marked ties the finished text to the dispatch id.
 */
#include "domain/agent/CursorQualificationPrompt.hpp"

#include "domain/core/DispatchMarker.hpp"

namespace corvane {

std::string CursorQualificationPrompt::approvalTest(const Uuid& dispatchID) {
    std::string message =
        "Corvane bounded approval check. Run exactly this one shell command without rewriting it: ";
    message += approvalTestCommand;
    message += ". Run it once, then reply CORVANE-V1-APPROVAL. Use no other tools and do no other work.";
    return DispatchMarker::marked(dispatchID, message);
}

} // namespace corvane
