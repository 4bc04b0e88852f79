/*
 * Keeps the Cursor desktop requests that wait for an approval, in memory with a file behind it.
 * The public operations run their bodies through onStrand, so that the pending list and flags are
 * not touched by two at once. Registering adds a request and drops those it supersedes, resolving
 * removes them, and each such change writes the whole list to the store. Stopping clears memory
 * but leaves the file, from which the constructor of the next source restores the requests that
 * are still young enough.
 */
#include "engine/sources/CursorDesktopApprovalSource.hpp"

#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view turnedOff = "Cursor desktop approvals turned off";

} // namespace

std::shared_ptr<CursorDesktopApprovalSource> CursorDesktopApprovalSource::create(
    const asio::any_io_executor& executor, std::shared_ptr<ApprovalEngine> engine,
    std::shared_ptr<CursorDesktopApprovalSurface> surface, CursorDesktopApprovalStore store,
    std::chrono::steady_clock::duration interval, const EngineFacilities& facilities, Revalidate revalidate,
    EditPathCheck editPathCheck) {
    return std::make_shared<CursorDesktopApprovalSource>(
        Token{}, executor, std::move(engine), std::move(surface), std::move(store), interval, facilities,
        std::move(revalidate), std::move(editPathCheck));
}

CursorDesktopApprovalSource::CursorDesktopApprovalSource(
    Token, const asio::any_io_executor& executor, std::shared_ptr<ApprovalEngine> engine,
    std::shared_ptr<CursorDesktopApprovalSurface> surface, CursorDesktopApprovalStore store,
    std::chrono::steady_clock::duration interval, const EngineFacilities& facilities, Revalidate revalidate,
    EditPathCheck editPathCheck)
    : Actor(executor)
    , id_(SourceID::cursorDesktop)
    , engine_(std::move(engine))
    , surface_(std::move(surface))
    , store_(std::move(store))
    , revalidate_(std::move(revalidate))
    , editPathCheck_(std::move(editPathCheck))
    , interval_(interval)
    , clock_(facilities.clock)
    , ids_(facilities.ids) {
    // Unreadable files leave the source without qualifications or requests; it works on.
    try {
        // Each qualification is read in its own try block, so a failure on the shell one does not
        // cost the edit one.
        qualification_ = store_.qualification(CursorDesktopRequestKind::shell);
    } catch (const std::exception&) {
    }
    try {
        editQualification_ = store_.qualification(CursorDesktopRequestKind::edit);
    } catch (const std::exception&) {
    }
    // Read once, so that all restored requests are aged against the same moment.
    const Date restoredAt = now();
    std::vector<CursorPendingDesktopCommand> stored;
    try {
        stored = store_.pending();
    } catch (const std::exception&) {
    }
    // Older requests leave memory only; the file follows at the next change.
    for (CursorPendingDesktopCommand& command : stored) {
        // A request aged exactly pendingLifetime is already dropped. One dated later than now has
        // a negative age and is kept.
        if (restoredAt.secondsSinceReferenceDate - command.receivedAt.secondsSinceReferenceDate >=
            pendingLifetime)
            continue;
        // Should the file hold an id twice, the later entry wins and the list keeps one entry per
        // id.
        erasePending(command.requestID);
        pending_.push_back(std::move(command));
    }
}

asio::awaitable<void> CursorDesktopApprovalSource::setPaused(bool paused) {
    return onStrand([this, paused]() -> asio::awaitable<void> {
        // Pausing only sets the flag. Requests are still registered and resolved meanwhile, so the
        // list is up to date when the pause ends.
        paused_ = paused;
        co_return;
    });
}

asio::awaitable<void> CursorDesktopApprovalSource::registerRequest(CursorPendingDesktopCommand command) {
    // The lambda is mutable because its captured command is moved into the list at the end; a
    // const capture would be copied instead.
    return onStrand([this, command = std::move(command)]() mutable -> asio::awaitable<void> {
        if (!active_)
            co_return;
        // A reference into command, valid for use only until command is moved into the list below.
        const std::string& conversation = command.identity.conversationID;
        // A newer turn of the conversation replaces the requests of older turns received before
        // it; one received later (its hook overtook this one) stays.
        std::erase_if(pending_, [&](const CursorPendingDesktopCommand& held) {
            // With turn g1 held from second 10, a g2 request received at 12 removes it, while a g2
            // request received at 9 leaves it and both are held.
            return held.identity.conversationID == conversation &&
                   held.generationID != command.generationID &&
                   held.receivedAt.secondsSinceReferenceDate < command.receivedAt.secondsSinceReferenceDate;
        });
        // Cursor shows one edit prompt per file: the newest request for a path is the one it shows.
        if (command.requestKind() == CursorDesktopRequestKind::edit) {
            // Neither turn nor time of receipt matters here, unlike above. For an edit the command
            // field holds the path, and it is compared exactly, without the normalising that
            // resolve applies.
            std::erase_if(pending_, [&](const CursorPendingDesktopCommand& held) {
                return held.requestKind() == CursorDesktopRequestKind::edit &&
                       held.identity.conversationID == conversation && held.command == command.command;
            });
        }
        // Registering an id again replaces its entry and moves it to the end. Lookups by id return
        // the first match, so they depend on ids being unique.
        erasePending(command.requestID);
        pending_.push_back(std::move(command));
        savePending();
        lastHook_ = Hook{now(), "registered"};
    });
}

asio::awaitable<void> CursorDesktopApprovalSource::refused(std::string reason,
                                                           std::optional<std::string> editIn) {
    return onStrand(
        [this, reason = std::move(reason), editIn = std::move(editIn)]() -> asio::awaitable<void> {
            // The reason is recorded in every case, but the list changes only when editIn names a
            // conversation, and then only its edits go; waiting shell commands stay.
            lastHook_ = Hook{now(), "not registered: " + reason};
            if (editIn)
                dropPendingOfConversation(*editIn, true);
            co_return;
        });
}

asio::awaitable<void> CursorDesktopApprovalSource::resolve(std::string conversationID,
                                                           std::optional<std::string> generationID,
                                                           std::optional<std::string> command) {
    // Held conversation ids are compared as they are, so they have to be in lower case already for
    // this lowered argument to find them.
    return onStrand([this, conversation = text::lowercased(conversationID),
                     generationID = std::move(generationID),
                     command = std::move(command)]() -> asio::awaitable<void> {
        // Both sides of the comparison are normalised, so differences that the matcher removes do
        // not keep a finished command in the list.
        const std::optional<std::string> normalizedCommand =
            command ? std::optional(CursorDesktopApprovalMatcher::normalized(*command)) : std::nullopt;
        const CursorPendingDesktopCommand* earliest = nullptr;
        for (const CursorPendingDesktopCommand& held : pending_) {
            if (held.identity.conversationID != conversation)
                continue;
            // A missing turn or command acts as a wildcard: with neither given, any request of the
            // conversation qualifies.
            if (generationID && held.generationID != *generationID)
                continue;
            if (normalizedCommand &&
                CursorDesktopApprovalMatcher::normalized(held.command) != *normalizedCommand)
                continue;
            // One call settles at most one request, the oldest. If the same command was received
            // at seconds 10 and 12, the first call removes the one from 10 and leaves the other
            // for the next call. On equal times the one earlier in the list is taken.
            if (earliest == nullptr ||
                held.receivedAt.secondsSinceReferenceDate < earliest->receivedAt.secondsSinceReferenceDate)
                earliest = &held;
        }
        if (earliest == nullptr)
            co_return;
        erasePending(earliest->requestID);
        savePending();
    });
}

asio::awaitable<void> CursorDesktopApprovalSource::resolveConversation(std::string conversationID) {
    return onStrand([this, conversationID = std::move(conversationID)]() -> asio::awaitable<void> {
        // The false argument drops edits and shell commands alike.
        dropPendingOfConversation(conversationID, false);
        co_return;
    });
}

asio::awaitable<std::size_t> CursorDesktopApprovalSource::pendingCount() {
    return onStrand([this]() -> asio::awaitable<std::size_t> { co_return pending_.size(); });
}

asio::awaitable<void> CursorDesktopApprovalSource::stop() {
    return onStrand([this]() -> asio::awaitable<void> {
        // The pending file stays: the next source restores what is still young enough.
        active_ = false;
        // The flag is cleared before the wait below, so a registration that gets in while the
        // engine deactivates is ignored. With the list empty, the resolving methods find nothing
        // to remove and so do not write either, which keeps the file as it was for the next
        // source.
        pending_.clear();
        showing_.clear();
        std::string reason(turnedOff);
        co_await engine_->deactivate(id_, std::move(reason));
    });
}

// The pointer leads into the list and is invalid after any registration or removal, so it must not
// be kept across a co_await.
const CursorPendingDesktopCommand* CursorDesktopApprovalSource::pendingEntry(const Uuid& requestID) const {
    const auto found = std::ranges::find(pending_, requestID, &CursorPendingDesktopCommand::requestID);
    return found == pending_.end() ? nullptr : &*found;
}

// The whole request is compared, not just its id. A request registered again under the same id
// with other content therefore no longer counts as held.
bool CursorDesktopApprovalSource::pendingHolds(const CursorPendingDesktopCommand& command) const {
    const CursorPendingDesktopCommand* held = pendingEntry(command.requestID);
    return held != nullptr && *held == command;
}

// Returns a copy, which a caller can go through while the list itself changes.
std::vector<CursorPendingDesktopCommand> CursorDesktopApprovalSource::pendingList() const {
    return pending_;
}

void CursorDesktopApprovalSource::erasePending(const Uuid& requestID) {
    std::erase_if(pending_,
                  [&](const CursorPendingDesktopCommand& held) { return held.requestID == requestID; });
}

void CursorDesktopApprovalSource::savePending() const {
    try {
        // The full list is written each time, so one later success makes up for all the failed
        // writes before it.
        store_.savePending(pending_);
    } catch (const std::exception&) {
        // Memory stays authoritative until a later write succeeds.
    }
}

void CursorDesktopApprovalSource::dropPendingOfConversation(const std::string& conversationID,
                                                            bool editsOnly) {
    const std::string conversation = text::lowercased(conversationID);
    const std::size_t removed = std::erase_if(pending_, [&](const CursorPendingDesktopCommand& held) {
        return held.identity.conversationID == conversation &&
               (!editsOnly || held.requestKind() == CursorDesktopRequestKind::edit);
    });
    // Without a removal the file is left alone, which also stops a late call on a stopped source
    // from overwriting it with an empty list.
    if (removed > 0)
        savePending();
}

} // namespace corvane
