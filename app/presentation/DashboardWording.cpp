/*
 * Words two kinds of raw state for the user: an issue's detail text, recognised by known phrases,
 * and a continuation action's state. The detail is trimmed first and then run through an ordered
 * chain of tests in which the first match returns, so a text holding two known phrases gets the
 * sentence of the earlier test.
 */
#include "app/presentation/DashboardPresentation.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/text/Text.hpp"

#include <string>
#include <string_view>

namespace corvane {
namespace {

bool guidanceContains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The last of the words separated by one or more spaces.
std::string_view lastSpacedWord(std::string_view text) {
    // Trailing spaces are skipped first, so "test 2.1  " gives "2.1"; text of spaces alone gives
    // an empty view.
    const std::size_t end = text.find_last_not_of(' ');
    if (end == std::string_view::npos)
        return {};
    const std::size_t space = text.find_last_of(' ', end);
    // With no space before the word, it begins at 0 and the whole text up to end is returned.
    const std::size_t begin = space == std::string_view::npos ? 0 : space + 1;
    return text.substr(begin, end + 1 - begin);
}

} // namespace

std::string DashboardPresentation::cursorGuidance(std::string_view detail) {
    const std::string trimmedText = text::trimmed(detail);
    // The view points into trimmedText, which must stay alive and unchanged until the return.
    const std::string_view text = trimmedText;
    if (text.empty())
        return "Check this item in Advanced.";
    if (guidanceContains(text, "older than 60 seconds"))
        return "Usage is more than a minute old. Refresh Plan & Usage before the next turn.";
    if (text.starts_with("Run a bounded desktop permission test"))
        return "Cursor " + std::string(lastSpacedWord(text)) +
               " still needs one reviewed Run check before shell commands can be approved.";
    if (guidanceContains(text, "Desktop version changed"))
        return "Cursor updated. Run approval watches this version until its check is finished.";
    // This test needs the whole text to be equal, so the same words with anything added fall
    // through to the tests below.
    if (text == "Cursor Desktop approval setup required")
        return "Finish the Cursor Run setup check before approval assistance can start.";
    if (text.starts_with("Send a bounded desktop delivery test") ||
        guidanceContains(text, "delivery needs qualification") ||
        guidanceContains(text, "Desktop needs qualification"))
        return "Delivery on this Cursor version still needs one reviewed message.";
    if (guidanceContains(text, "unlocked desktop") || guidanceContains(text, "desktop is locked"))
        return std::string(platformText("Return to this Mac account and unlock it. Current work is kept."));
    if (guidanceContains(text, "Native usage refresh waits while Cursor is in use"))
        return "Leave Cursor for a moment so Plan & Usage can refresh.";
    if (guidanceContains(text, "did not provide a new native usage fetch"))
        return "Plan & Usage opened, but Cursor did not publish a newer usage reading.";
    return trimmedText;
}

std::string DashboardPresentation::deliveryLabel(const ContinuationAction& action) {
    switch (action.state) {
    case ContinuationState::pending:
    case ContinuationState::waiting:
        return "Scheduled";
    case ContinuationState::dispatching:
        return "Sending";
    case ContinuationState::queued:
        // The evidence of a real hand-over is submittedAt: a queued action without that time is
        // labelled an imported record, and the uncertain state splits the same way.
        return action.submittedAt ? "Sent \u00b7 waiting for turn" : "Imported queue record";
    case ContinuationState::resumed:
        return "Turn started";
    case ContinuationState::cancelled:
        return "Cancelled";
    case ContinuationState::superseded:
        return "Replaced by later activity";
    case ContinuationState::uncertain:
        return action.submittedAt ? "Start not confirmed" : "Imported uncertain record";
    }
    // Reached when the state holds a value that none of the cases names.
    return "Scheduled";
}

} // namespace corvane
