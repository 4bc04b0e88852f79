// The Run press of the Cursor desktop approval source: every check made again right before the
// press, the intent on disk before anything is pressed, and a record that blocks every later
// press of the same request.

#include "engine/sources/CursorDesktopApprovalSource.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view pressedOnce = "Run was pressed once and Cursor still shows the card; check Cursor";
constexpr std::string_view pausedBeforeRun = "Corvane was paused before Run";
constexpr std::string_view desktopJournalUnavailable = "The desktop approval journal is unavailable";
constexpr std::string_view alreadyAttempted = "Run was already attempted for this request; check Cursor";
constexpr std::string_view changedBeforeRun = "Cursor account, workspace or conversation changed before Run";
constexpr std::string_view intentNotRecorded = "Could not record Run intent; nothing was pressed";

ApprovalOutcome failed(std::string_view text) {
    return approvalOutcome::Failed{std::string(text)};
}

} // namespace

asio::awaitable<ApprovalOutcome> CursorDesktopApprovalSource::approve(const AgentPrompt& prompt,
                                                                      int attempt) {
    return onStrand([this, self = shared_from_this(), id = prompt.id, observeOnly = prompt.observeOnly,
                     attempt]() -> asio::awaitable<ApprovalOutcome> {
        co_return co_await press(id, attempt, observeOnly);
    });
}

asio::awaitable<ApprovalOutcome> CursorDesktopApprovalSource::press(PromptID id, int attempt,
                                                                    bool observeOnly) {
    // A second attempt means the card still shows after a press (or one that may have happened):
    // it is never pressed again.
    if (attempt != 1)
        co_return failed(pressedOnce);
    if (!active_ || observeOnly)
        co_return approvalOutcome::NotShowing{};
    const auto shown = showing_.find(id);
    if (shown == showing_.end())
        co_return approvalOutcome::NotShowing{};
    const CursorPendingDesktopCommand command = shown->second;
    if (pendingEntry(command.requestID) == nullptr)
        co_return approvalOutcome::NotShowing{};
    if (paused_)
        co_return failed(pausedBeforeRun);

    try {
        const std::vector<CursorDesktopApprovalRecord> records = store_.records();
        if (std::ranges::any_of(records,
                                [&](const auto& record) { return record.requestID == command.requestID; }))
            co_return failed(alreadyAttempted);
    } catch (const std::exception&) {
        co_return failed(desktopJournalUnavailable);
    }

    const bool current = co_await revalidate_(command);
    if (!current || !active_ || paused_ || pendingEntry(command.requestID) == nullptr)
        co_return failed(changedBeforeRun);
    // The edit's target was checked when it was registered; a link made since could send the
    // approved write somewhere else.
    if (command.requestKind() == CursorDesktopRequestKind::edit && !editPathCheck_(command))
        co_return failed(changedBeforeRun);

    // The intent goes on disk before anything is pressed. The records are read and written with
    // nothing in between, so a record written meanwhile is kept.
    try {
        std::vector<CursorDesktopApprovalRecord> records = store_.records();
        records.push_back(CursorDesktopApprovalRecord{
            .requestID = command.requestID,
            .conversationID = command.identity.conversationID,
            .commandDigest = command.commandDigest(),
            .state = CursorDesktopApprovalRecord::State::pressing,
            .date = now(),
            .cursorVersion = command.cursorVersion,
        });
        store_.save(std::move(records), now());
    } catch (const std::exception&) {
        co_return failed(intentNotRecorded);
    }

    const CursorRunPress answer = co_await surface_->pressRun(command);
    if (const auto* refused = std::get_if<cursorRunPress::Refused>(&answer)) {
        settleRecord(command, std::nullopt);
        co_return approvalOutcome::Failed{refused->reason};
    }
    if (const auto* uncertain = std::get_if<cursorRunPress::Uncertain>(&answer)) {
        settleRecord(command, CursorDesktopApprovalRecord::State::uncertain);
        co_return approvalOutcome::Failed{"Run may have been pressed (" + uncertain->detail +
                                          "); check Cursor before answering"};
    }
    if (std::holds_alternative<cursorRunPress::NotShowing>(answer)) {
        settleRecord(command, std::nullopt);
        co_return approvalOutcome::NotShowing{};
    }
    settleRecord(command, CursorDesktopApprovalRecord::State::pressed);
    // An edit prompt is answered by the press; a shell request waits for its hook to report that
    // the command ran.
    if (command.requestKind() == CursorDesktopRequestKind::edit &&
        pendingEntry(command.requestID) != nullptr) {
        erasePending(command.requestID);
        savePending();
    }
    co_return approvalOutcome::Sent{};
}

void CursorDesktopApprovalSource::settleRecord(
    const CursorPendingDesktopCommand& command,
    std::optional<CursorDesktopApprovalRecord::State> state) const {
    // Settling never fails the approval: a record that cannot be settled keeps its last state,
    // which still blocks another press.
    try {
        std::vector<CursorDesktopApprovalRecord> records = store_.records();
        const auto newest = std::ranges::find_if(records.rbegin(), records.rend(), [&](const auto& record) {
            return record.requestID == command.requestID &&
                   record.state == CursorDesktopApprovalRecord::State::pressing;
        });
        if (newest == records.rend())
            return;
        if (state) {
            newest->state = *state;
            newest->date = now();
        } else {
            records.erase(std::next(newest).base());
        }
        store_.save(std::move(records), now());
    } catch (const std::exception&) {
    }
}

} // namespace corvane
