/*
 * Builds every failure of handing over a message through a named factory, which pairs one case
 * with the sentence shown to the user and the payload that case carries. The sentence goes to the
 * Error base, while the bare detail is kept apart, so detail() never holds the wording put around
 * it. Factories without an issue or a detail pass an empty one.
 */
#include "networking/codex/CodexQueueError.hpp"

#include <utility>

namespace corvane {

CodexQueueError::CodexQueueError(Kind kind, const std::string& sentence,
                                 std::optional<CodexConnectionIssue::Kind> issue, std::string detail,
                                 bool lasting)
    : Error(sentence)
    , kind_(kind)
    , issue_(issue)
    , detail_(std::move(detail))
    , lasting_(lasting) {}

CodexQueueError CodexQueueError::setup(const CodexConnectionIssue& issue) {
    // The connection issue's own sentence is the one the user is shown.
    return {Kind::setup, issue.what(), issue.kind(), {}};
}

CodexQueueError CodexQueueError::setup(CodexConnectionIssue::Kind issue) {
    return setup(CodexConnectionIssue(issue));
}

// Three arguments select the overload that takes a lead. The detail "No such file" reads "Could
// not start codex: No such file", while detail() stays "No such file".
CodexQueueError CodexQueueError::couldNotRun(const std::string& detail, bool lasting) {
    return couldNotRun("Could not start codex: ", detail, lasting);
}

CodexQueueError CodexQueueError::couldNotRun(std::string_view lead, const std::string& detail, bool lasting) {
    return {Kind::couldNotRun, std::string(lead) + detail, std::nullopt, detail, lasting};
}

// An empty detail changes the sentence only: detail() still answers empty, so callers can tell
// that the tool said nothing.
CodexQueueError CodexQueueError::rejected(const std::string& detail) {
    return {Kind::rejected, detail.empty() ? "codex queue failed with no further detail." : detail,
            std::nullopt, detail};
}

CodexQueueError CodexQueueError::timedOut() {
    return {Kind::timedOut,
            "Codex did not confirm the queued message in time. Check the chat before sending again.",
            std::nullopt,
            {}};
}

CodexQueueError CodexQueueError::unconfirmed(const std::string& detail) {
    return {Kind::unconfirmed,
            "Codex was started but whether it queued the message is unknown (" + detail +
                "). Check the chat before sending again.",
            std::nullopt, detail};
}

CodexQueueError CodexQueueError::threadNotFound() {
    return {Kind::threadNotFound,
            "That session id or name was not found. Check it in Codex/ChatGPT and try again.",
            std::nullopt,
            {}};
}

} // namespace corvane
