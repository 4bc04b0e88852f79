// The evidence of the Cursor desktop approval source: captures of its readings, the
// qualification of a Cursor version from a capture or from the card showing now, and the
// capability text of a version.

#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorDesktopApprovalCapture.hpp"
#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "domain/text/NumberText.hpp"
#include "engine/sources/CursorDesktopApprovalSource.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view onlyMatchedCaptures =
    "Only a complete matched Corvane capture can qualify desktop approvals";
constexpr std::string_view resumeFirst = "Resume Corvane before this check";
constexpr std::string_view showOnePrompt = "Show one recognized Run prompt with a verified native hook";
constexpr std::string_view promptChanged = "Cursor's waiting prompt changed; review it again";
constexpr std::string_view nativeJournalUnavailable = "The native approval journal is unavailable";

// Whether a request is young enough to be acted on at `at`: received no later than then, and
// less than its lifetime before.
bool fresh(const CursorPendingDesktopCommand& command, Date at) {
    const double age = at.secondsSinceReferenceDate - command.receivedAt.secondsSinceReferenceDate;
    return age >= 0 && age < CursorDesktopApprovalSource::pendingLifetime;
}

// "unregistered|" and the digests of the texts of every pending card, window by window, each
// window's cards in tree order.
std::string unregisteredKey(const CursorDesktopScan& reading) {
    std::string key = "unregistered|";
    bool first = true;
    for (const CursorAXNode& window : reading.windows) {
        const auto cards = window.all([](const CursorAXNode& node) {
            return node.hasClass(CursorDesktopApprovalMatcher::pendingClass);
        });
        for (const CursorAXNode* card : cards) {
            if (!first)
                key += ",";
            key += CursorDesktopApprovalMatcher::digest(card->text());
            first = false;
        }
    }
    return key;
}

} // namespace

void CursorDesktopApprovalSource::recordCapture(const CursorDesktopScan& reading,
                                                std::span<const CursorDesktopWindowScan> scans,
                                                const CursorDesktopApprovalMatch& match,
                                                const std::vector<CursorPendingDesktopCommand>& pending) {
    // With no card showing, only edit requests are worth evidence: their prompt may be there in
    // a form the matcher does not know.
    const bool nothingShows = std::holds_alternative<cursorDesktopApprovalMatch::None>(match);
    std::vector<const CursorPendingDesktopCommand*> relevant;
    for (const CursorPendingDesktopCommand& command : pending) {
        if (!nothingShows || command.requestKind() == CursorDesktopRequestKind::edit)
            relevant.push_back(&command);
    }
    if (nothingShows && relevant.empty())
        return;
    if (!reading.cursorVersion)
        return;
    // Checked once per call, so one call may take the set a few keys past the limit.
    if (captured_.size() >= captureKeyLimit)
        return;

    const auto write = [this](const CursorDesktopApprovalCapture& capture) {
        try {
            store_.writeCapture(capture);
        } catch (const std::exception&) {
            // Evidence only: the key stays, so this source does not try it again.
        }
    };
    if (!relevant.empty()) {
        // A capture is built only for a key not seen before: the key's parts come from the
        // scans the matcher used, so a pass over a large window with many requests costs little
        // more than the match.
        std::optional<std::size_t> cardCounts[2];
        for (const CursorPendingDesktopCommand* command : relevant) {
            const bool edit = command->requestKind() == CursorDesktopRequestKind::edit;
            std::optional<std::size_t>& cards = cardCounts[edit ? 1 : 0];
            if (!cards)
                cards = CursorDesktopApprovalCapture::cardCount(scans, edit);
            const std::string key = command->requestID.text() + "|" +
                                    CursorDesktopApprovalCapture::resultOf(*command, match) + "|" +
                                    text::decimal(static_cast<std::int64_t>(*cards));
            if (!captured_.insert(key).second)
                continue;
            write(CursorDesktopApprovalCapture::make(
                now(), *reading.cursorVersion, *command, reading.selectedConversation, reading.windows,
                reading.complete, reading.nodeCount, reading.elapsed, match, *ids_));
        }
        return;
    }
    // Nothing was pending, so the card is one that no verified hook announced.
    if (!captured_.insert(unregisteredKey(reading)).second)
        return;
    write(CursorDesktopApprovalCapture::make(now(), *reading.cursorVersion, std::nullopt,
                                             reading.selectedConversation, reading.windows, reading.complete,
                                             reading.nodeCount, reading.elapsed, match, *ids_));
}

asio::awaitable<CursorDesktopApprovalQualification>
CursorDesktopApprovalSource::qualify(std::string captureID) {
    return onStrand(
        [this, captureID = std::move(captureID)]() -> asio::awaitable<CursorDesktopApprovalQualification> {
            co_return qualifyCapture(captureID);
        });
}

CursorDesktopApprovalQualification CursorDesktopApprovalSource::qualifyCapture(const std::string& captureID) {
    const std::optional<CursorDesktopApprovalCapture> capture = store_.capture(captureID);
    if (!capture || !capture->matched || !capture->complete || !capture->conversationMatchesSelection ||
        capture->cursorVersion.empty())
        throw Refusal::invalid(std::string(onlyMatchedCaptures));
    CursorDesktopApprovalQualification qualification{
        .cursorVersion = capture->cursorVersion,
        .captureID = capture->id,
        .qualifiedAt = now(),
        .kind = capture->kind.value_or(CursorDesktopRequestKind::shell),
    };
    store_.qualify(qualification);
    (qualification.kind == CursorDesktopRequestKind::edit ? editQualification_ : qualification_) =
        qualification;
    return qualification;
}

asio::awaitable<CursorDesktopApprovalQualification> CursorDesktopApprovalSource::qualifyCurrentPrompt() {
    return onStrand(
        [this, self = shared_from_this()]() -> asio::awaitable<CursorDesktopApprovalQualification> {
            co_return co_await qualifyShowing();
        });
}

asio::awaitable<CursorDesktopApprovalQualification> CursorDesktopApprovalSource::qualifyShowing() {
    const auto refuse = [](std::string_view text) { return Refusal::unavailable(std::string(text)); };
    if (!active_ || paused_)
        throw refuse(resumeFirst);

    const CursorDesktopScan first = co_await surface_->scan();
    std::vector<CursorPendingDesktopCommand> young;
    const Date firstAt = now();
    for (const CursorPendingDesktopCommand& command : pending_) {
        if (fresh(command, firstAt))
            young.push_back(command);
    }
    if (first.issue || !first.cursorVersion || first.cursorVersion->empty() ||
        *first.cursorVersion == "unknown")
        throw refuse(showOnePrompt);
    const CursorDesktopApprovalMatch firstMatch =
        CursorDesktopApprovalMatcher::match(first.windows, first.complete, first.selectedConversation, young);
    const auto* ready = std::get_if<cursorDesktopApprovalMatch::Ready>(&firstMatch);
    if (ready == nullptr || ready->command.cursorVersion != *first.cursorVersion)
        throw refuse(showOnePrompt);
    const CursorPendingDesktopCommand command = ready->command;

    const bool current = co_await revalidate_(command);
    if (!current || !active_ || paused_ || !pendingHolds(command))
        throw refuse(showOnePrompt);

    const CursorDesktopScan second = co_await surface_->scan();
    if (!active_ || paused_ || second.issue || second.cursorVersion != first.cursorVersion ||
        !pendingHolds(command) || !fresh(command, now()))
        throw refuse(promptChanged);
    const std::vector<CursorPendingDesktopCommand> only{command};
    const CursorDesktopApprovalMatch secondMatch = CursorDesktopApprovalMatcher::match(
        second.windows, second.complete, second.selectedConversation, only);
    const auto* stillReady = std::get_if<cursorDesktopApprovalMatch::Ready>(&secondMatch);
    if (stillReady == nullptr || stillReady->command != command)
        throw refuse(promptChanged);

    const CursorDesktopApprovalCapture capture = CursorDesktopApprovalCapture::make(
        now(), *first.cursorVersion, command, second.selectedConversation, second.windows, second.complete,
        second.nodeCount, second.elapsed, secondMatch, *ids_);
    store_.writeCapture(capture);
    CursorDesktopApprovalQualification qualification = qualifyCapture(capture.id);

    // The card is announced for review, so the countdown starts afresh from this check.
    AgentPrompt announced = prompt(command, false);
    showing_.insert_or_assign(announced.id, command);
    co_await engine_->reviewCursorPrompt(std::move(announced));
    co_return qualification;
}

asio::awaitable<AgentCapability> CursorDesktopApprovalSource::approvalCapability(std::string currentVersion) {
    return onStrand([this, version = std::move(currentVersion)]() -> asio::awaitable<AgentCapability> {
        std::vector<CursorDesktopApprovalRecord> records;
        try {
            records = store_.records();
        } catch (const std::exception&) {
            co_return AgentCapability{.qualified = false, .reason = std::string(nativeJournalUnavailable)};
        }
        const bool pressedHere = std::ranges::any_of(records, [&](const CursorDesktopApprovalRecord& record) {
            return record.state == CursorDesktopApprovalRecord::State::pressed &&
                   record.cursorVersion == version;
        });
        std::string reason = "Answering Cursor " + version + " prompts";
        if (pressedHere)
            reason += "; Run pressed on this version";
        co_return AgentCapability{.qualified = true, .reason = std::move(reason)};
    });
}

asio::awaitable<std::optional<std::string>> CursorDesktopApprovalSource::qualifiedVersion() {
    return onStrand([this]() -> asio::awaitable<std::optional<std::string>> {
        co_return qualification_ ? std::optional(qualification_->cursorVersion) : std::nullopt;
    });
}

asio::awaitable<std::optional<std::string>> CursorDesktopApprovalSource::qualifiedEditVersion() {
    return onStrand([this]() -> asio::awaitable<std::optional<std::string>> {
        co_return editQualification_ ? std::optional(editQualification_->cursorVersion) : std::nullopt;
    });
}

} // namespace corvane
