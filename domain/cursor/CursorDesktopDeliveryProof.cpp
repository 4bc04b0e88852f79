/*
 * Pairs desktop dispatch intents with observed sessions and writes the result into the caller's
 * state. An intent must first qualify by its own fields; then a single session has to meet all the
 * conditions at once, so evidence is not pieced together from several chats. The state's two
 * versions and the intent's turn are set together.
 */
#include "domain/cursor/CursorDesktopDeliveryProof.hpp"

#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/cursor/CursorQualificationReply.hpp"

#include <algorithm>

namespace corvane {
namespace {

constexpr std::string_view desktopEntrypoint = "cursor-desktop";

} // namespace

bool CursorDesktopDeliveryProof::record(CursorRegistryState& state) const {
    if (state.authorizedAccountID != accountID)
        return false;
    bool changed = false;
    for (CursorDispatchIntent& intent : state.dispatches) {
        // The submission time is tested for presence before it is read, and one earlier than the
        // intent's own date is refused.
        if (!intent.qualification || intent.identity.surface != AgentExecutionSurface::desktop ||
            intent.identity.accountID != accountID || intent.identity.executable != application ||
            intent.providerVersion != desktopVersion || !intent.desktopSubmittedAt ||
            *intent.desktopSubmittedAt < intent.date ||
            (intent.message != CursorQualificationPrompt::delivery &&
             intent.message != CursorQualificationPrompt::permission)) {
            continue;
        }
        const auto session =
            std::ranges::find_if(state.sessions, [&](const CursorSessionObservation& candidate) {
                const CodexThreadState& thread = candidate.state.thread;
                return thread.identity == intent.identity && thread.known &&
                       candidate.context.entrypoint == desktopEntrypoint &&
                       candidate.stopHookVersion == desktopVersion &&
                       candidate.state.phase == CodexWorkState::Phase::completed &&
                       isCursorQualificationReply(candidate.state.finalResponse) &&
                       std::ranges::any_of(thread.messages, [&](const CodexObservedMessage& message) {
                           // The prompt must belong to the latest turn and have started no earlier
                           // than the intent, so the same text from an earlier attempt proves
                           // nothing.
                           return message.turn == thread.latestTurn && message.text == intent.message &&
                                  message.startedAt && *message.startedAt >= intent.date;
                       });
            });
        // Without a latest turn there is no value to store in the intent.
        if (session == state.sessions.end() || !session->state.thread.latestTurn)
            continue;
        const std::string& turn = *session->state.thread.latestTurn;
        // Makes repeated calls harmless: when all three values are already in place, the intent
        // does not count as a change.
        if (state.desktopDeliveryVersion == desktopVersion &&
            state.desktopDeliveryReceiptVersion == desktopVersion && intent.observedGeneration == turn) {
            continue;
        }
        state.desktopDeliveryVersion = desktopVersion;
        state.desktopDeliveryReceiptVersion = desktopVersion;
        intent.observedGeneration = turn;
        changed = true;
    }
    return changed;
}

} // namespace corvane
