// The scan cycle of the Cursor desktop approval source: the loop, one pass, the prompts it
// announces and its status line.

#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "domain/cursor/CursorDesktopTargeting.hpp"
#include "domain/text/Graphemes.hpp"
#include "domain/text/NumberText.hpp"
#include "domain/text/PathComponent.hpp"
#include "domain/text/formats/TimeOfDay.hpp"
#include "engine/approval/SourceStatus.hpp"
#include "engine/sources/CursorDesktopApprovalSource.hpp"
#include "platform/async/CancellableTask.hpp"
#include "platform/locale/CurrentTimeLocale.hpp"
#include "platform/locale/CurrentTimeZone.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view separator = " · ";
constexpr std::string_view promptPrefix = "cursor.desktop|";
constexpr std::string_view plainLabel = "Cursor desktop";

double secondsBetween(Date earlier, Date later) {
    return later.secondsSinceReferenceDate - earlier.secondsSinceReferenceDate;
}

Surface desktopSurface(std::string conversation) {
    return surface::CursorDesktop{std::move(conversation)};
}

// The observe-only prompt of a card in conversation K that no request explains, for reason R.
AgentPrompt unboundPrompt(const std::string& conversation, const std::string& reason) {
    return AgentPrompt{
        .id = PromptID{std::string(promptPrefix) + "unbound|" + conversation + "|" +
                       CursorDesktopApprovalMatcher::digest(reason)},
        .source = SourceID::cursorDesktop,
        .agent = Agent::cursor,
        .channel = Channel::accessibility,
        .surface = desktopSurface(conversation),
        .label = std::string(plainLabel),
        .summary = reason,
        .family = PromptFamily::unrecognized,
        .observeOnly = true,
    };
}

} // namespace

AgentPrompt CursorDesktopApprovalSource::prompt(const CursorPendingDesktopCommand& command,
                                                bool observeOnly) {
    const bool edit = command.requestKind() == CursorDesktopRequestKind::edit;
    const std::string folder = text::lastPathComponent(command.identity.workspace);
    std::string promptLabel =
        folder.empty() ? std::string(plainLabel) : std::string(plainLabel) + " · " + folder;
    return AgentPrompt{
        .id = PromptID{std::string(promptPrefix) + command.requestID.lowercaseText()},
        .source = SourceID::cursorDesktop,
        .agent = Agent::cursor,
        .channel = Channel::accessibility,
        .surface = desktopSurface(command.identity.conversationID),
        .label = text::shortened(std::move(promptLabel), AgentPrompt::maximumLabelLength),
        .summary = std::string(edit ? "Edit outside workspace: " : "Shell: ") +
                   text::graphemePrefix(command.command, summaryCommandLength),
        .family = edit ? PromptFamily::edit : PromptFamily::command,
        .observeOnly = observeOnly,
    };
}

asio::awaitable<void> CursorDesktopApprovalSource::run() {
    return onStrand([this, self = shared_from_this()]() -> asio::awaitable<void> {
        // Cancellation ends the loop at its next check rather than as an error of a wait.
        co_await asio::this_coro::throw_if_cancelled(false);
        if (!active_)
            co_return;
        co_await engine_->registerResponder(self, id_);
        const SourceStatus starting = sourceStatus::Starting{};
        co_await engine_->setStatus(starting, id_, false);
        asio::steady_timer pause(strand());
        while (active_ && !co_await taskCancelled()) {
            co_await pass();
            pause.expires_after(interval_);
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        }
    });
}

asio::awaitable<void> CursorDesktopApprovalSource::scanOnce() {
    return onStrand([this, self = shared_from_this()]() -> asio::awaitable<void> { co_await pass(); });
}

asio::awaitable<void> CursorDesktopApprovalSource::pass() {
    if (!active_)
        co_return;
    const Date passAt = now();

    // Expiry: every request after its lifetime, and an edit request whose card is not the one
    // showing after the shorter one (Cursor shows an edit prompt at once, or never).
    std::unordered_set<Uuid> shown;
    for (const auto& [id, command] : showing_)
        shown.insert(command.requestID);
    const std::size_t expired = std::erase_if(pending_, [&](const CursorPendingDesktopCommand& command) {
        const double age = secondsBetween(command.receivedAt, passAt);
        if (age >= pendingLifetime)
            return true;
        return command.requestKind() == CursorDesktopRequestKind::edit && age >= unseenEditLifetime &&
               !shown.contains(command.requestID);
    });
    if (expired > 0)
        savePending();

    // With nothing to wait for, Cursor is read only now and then to notice unregistered cards;
    // the heartbeat still goes out on every pass, with the status of the last reading: a pass that
    // reads nothing learns nothing new of the window.
    if (pending_.empty() && showing_.empty()) {
        if (lastDiscovery_ && secondsBetween(*lastDiscovery_, passAt) < discoveryInterval) {
            const SourceStatus unchanged = currentStatus();
            co_await engine_->setStatus(unchanged, id_, true);
            co_return;
        }
        lastDiscovery_ = passAt;
    }

    const CursorDesktopScan reading = co_await surface_->scan();
    if (!active_)
        co_return;

    if (reading.issue) {
        // Nothing is known of the window: the engine keeps what it had, and so does the source.
        lastIssue_ = reading.issue;
        // A named value: GCC 12 frees a braced temporary of a co_await expression too early.
        ScanReport unknown{.source = id_, .visible = {}, .covered = {}, .complete = false};
        co_await engine_->report(std::move(unknown));
        if (!active_)
            co_return; // stopped meanwhile: its status is off
        const SourceStatus degraded = currentStatus();
        co_await engine_->setStatus(degraded, id_, true);
        co_return;
    }

    lastIssue_.reset();
    const std::vector<CursorPendingDesktopCommand> waiting = pendingList();
    // The windows are indexed once, for the matcher and for the keys of the captures.
    const std::vector<CursorDesktopWindowScan> scans(reading.windows.begin(), reading.windows.end());
    const CursorDesktopApprovalMatch match =
        CursorDesktopApprovalMatcher::match(scans, reading.complete, reading.selectedConversation, waiting);
    const std::optional<std::string> selected = CursorDesktopTargeting::conversationID(
        CursorDesktopApprovalMatcher::unquoted(reading.selectedConversation));
    lastVersion_ = reading.cursorVersion;

    std::unordered_set<Surface, SurfaceHash> covered;
    const bool coversSelection = selected && reading.complete;
    if (coversSelection)
        covered.insert(desktopSurface(*selected));

    std::vector<AgentPrompt> visible;
    std::unordered_map<PromptID, CursorPendingDesktopCommand> nowShowing;
    if (const auto* ready = std::get_if<cursorDesktopApprovalMatch::Ready>(&match)) {
        AgentPrompt announced = prompt(ready->command, false);
        nowShowing.emplace(announced.id, ready->command);
        visible.push_back(std::move(announced));
    } else if (const auto* unbound = std::get_if<cursorDesktopApprovalMatch::Unbound>(&match)) {
        if (selected)
            visible.push_back(unboundPrompt(*selected, unbound->reason));
    } else if (coversSelection) {
        // A card that was showing and is gone from a complete reading of its own, selected
        // conversation was answered in Cursor.
        for (const auto& [id, command] : showing_) {
            if (command.identity.conversationID != *selected || pendingEntry(command.requestID) == nullptr)
                continue;
            erasePending(command.requestID);
            savePending();
        }
    }
    showing_ = std::move(nowShowing);
    const auto* unbound = std::get_if<cursorDesktopApprovalMatch::Unbound>(&match);
    unregisteredCard_ = unbound != nullptr && waiting.empty() ? std::optional(unbound->reason) : std::nullopt;

    ScanReport report{.source = id_,
                      .visible = std::move(visible),
                      .covered = std::move(covered),
                      .complete = reading.complete};
    co_await engine_->report(std::move(report));
    if (!active_)
        co_return; // stopped meanwhile: its status is off, and it keeps no more evidence
    recordCapture(reading, scans, match, waiting);
    const SourceStatus ready = currentStatus();
    co_await engine_->setStatus(ready, id_, true);
}

asio::awaitable<std::string> CursorDesktopApprovalSource::statusText() {
    return onStrand([this]() -> asio::awaitable<std::string> { co_return status(); });
}

asio::awaitable<std::string> CursorDesktopApprovalSource::diagnostic() {
    return onStrand([this]() -> asio::awaitable<std::string> { co_return description(currentStatus()); });
}

SourceStatus CursorDesktopApprovalSource::currentStatus() const {
    if (lastIssue_)
        return sourceStatus::Degraded{*lastIssue_ + std::string(separator) + status()};
    return sourceStatus::Ready{status()};
}

std::string CursorDesktopApprovalSource::status() const {
    std::vector<std::string> parts;
    if (!pending_.empty())
        parts.push_back(text::decimal(static_cast<std::int64_t>(pending_.size())) + " waiting");
    if (unregisteredCard_)
        parts.push_back("Run card without a verified hook: " + *unregisteredCard_);
    if (lastHook_) {
        parts.push_back(
            "last hook " +
            text::timeOfDay(lastHook_->date, platform::currentTimeLocale(), platform::currentTimeZone()) +
            " " + lastHook_->note);
    } else {
        parts.emplace_back("no desktop hook since launch");
    }
    std::string line = "Answering verified Cursor";
    if (lastVersion_)
        line += " " + *lastVersion_;
    line += " Run and outside-workspace edit prompts";
    for (const std::string& part : parts)
        line += std::string(separator) + part;
    return line;
}

} // namespace corvane
