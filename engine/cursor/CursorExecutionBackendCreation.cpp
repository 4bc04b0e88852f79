// The backend's chat creation: empty desktop chats made through the desktop driver from a stopped
// source chat, and empty command-line chats made by Cursor's agent tool, each under a reservation
// that is written to the registry before anything is created and never run twice while its
// outcome is in doubt.

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorDesktopCreation.hpp"
#include "domain/cursor/CursorDesktopCreationFailure.hpp"
#include "domain/text/Text.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>
#include <filesystem>

namespace corvane {
namespace {

// The one desktop version whose create control the driver knows.
constexpr std::string_view creationDesktopVersion = "3.29.9";
// Applied separately to the desktop and the command-line reservations, and only to new ids: with
// 200 stored, an existing id can still be looked up, but a 201st is refused.
constexpr std::size_t maximumReservations = 200;
// An inventory of exactly 500 conversations passes; 501 is refused.
constexpr std::size_t maximumInventory = 500;
// Marks a person's review apart from the driver's own failure texts, which go into the same list.
// Its 19 characters count towards the limit of 1024 in recordReview(), which leaves 1005 for the
// reason.
constexpr std::string_view reviewPrefix = "Reviewed no press: ";

constexpr std::string_view desktopPreconditions =
    "Desktop chat creation needs the qualified, unpaused Cursor account";
constexpr std::string_view creationUncertain =
    "Created desktop chat identity is uncertain; reservation retained";
constexpr std::string_view creationMayHaveCompleted =
    "Desktop creation may have completed; the intent cannot be repeated";

// Comparing as sets ignores order and repeats, so a stored list b, a equals a current inventory of
// a and b.
std::set<std::string> idSet(const std::vector<std::string>& ids) {
    return {ids.begin(), ids.end()};
}

} // namespace

// Keeps a reservation id in the in-flight set for as long as its creation call runs, on every
// path out of it.
class CursorExecutionBackend::CreationInFlight {
public:
    CreationInFlight(std::set<Uuid>& set, const Uuid& id)
        : set_(set)
        , id_(id) {
        set_.insert(id_);
    }
    ~CreationInFlight() { set_.erase(id_); }
    // A copy would erase the id when the first of the two objects ended, while the creation call
    // was still running.
    CreationInFlight(const CreationInFlight&) = delete;
    CreationInFlight& operator=(const CreationInFlight&) = delete;

private:
    std::set<Uuid>& set_;
    Uuid id_;
};

asio::awaitable<AgentTargetIdentity> CursorExecutionBackend::prepareDesktop(std::string chatKey,
                                                                            Uuid reservationID) {
    // createDesktop() takes both values by reference across its suspensions, so the closure that
    // owns them must live until it has ended.
    return onStrand(
        [this, chatKey = std::move(chatKey), reservationID]() -> asio::awaitable<AgentTargetIdentity> {
            co_return co_await createDesktop(chatKey, reservationID);
        });
}

// Works in two halves around one outside call: it checks the source and saves an unresolved
// reservation, has the chat created, then checks everything again and stores the new identity in
// that reservation. A failure between the two saves leaves the reservation without an identity,
// which blocks further creations in that workspace until it is settled.
asio::awaitable<AgentTargetIdentity> CursorExecutionBackend::createDesktop(const std::string& chatKey,
                                                                           const Uuid& reservationID) {
    co_await refreshOnStrand(true);
    const auto state = states_.find(chatKey);
    // From here to the create call nothing suspends, so the iterator into states_ stays valid and
    // the checks see one consistent state.
    const std::optional<AgentTargetIdentity> source =
        state == states_.end() ? std::nullopt : state->second.thread.identity;
    // Both delivery proofs must be for the desktop version that is installed now; a proof from an
    // earlier version does not count. The in-flight test refuses a second call with the same id
    // while the first one waits for the driver.
    if (paused_ || stopped_ || desktopCreationInFlight_.contains(reservationID) || !account_ || !source ||
        source->surface != AgentExecutionSurface::desktop || source->provider != AgentProvider::cursor ||
        source->accountID != account_->id || stored_.authorizedAccountID != account_->id ||
        source->executable != appExecutable() || source->owner != registry_.owner() ||
        source->dataRoot != registry_.dataRoot() || account_->desktopVersion != creationDesktopVersion ||
        stored_.desktopDeliveryVersion != account_->desktopVersion ||
        stored_.desktopDeliveryReceiptVersion != account_->desktopVersion) {
        throw Refusal::unavailable(std::string(desktopPreconditions));
    }
    // A copy, because account_ may be replaced during the create call and is compared with this
    // one afterwards.
    const CursorAccount account = *account_;
    std::vector<CursorDesktopPreparation> reservations =
        stored_.desktopPreparations.value_or(std::vector<CursorDesktopPreparation>{});
    const auto existing = std::ranges::find(reservations, reservationID, &CursorDesktopPreparation::id);
    std::optional<std::vector<std::string>> carriedFailures;
    if (existing != reservations.end()) {
        // An id stays tied to its first source and desktop version; using it for another one is an
        // error, not a new creation.
        if (existing->source != *source || existing->desktopVersion != account.desktopVersion)
            throw Refusal::invalid("Desktop creation reservation binding changed");
        // Returned before the source's turn and the inventory are looked at, so repeating a
        // finished request gives the same chat even when the source is running again.
        if (existing->identity)
            co_return *existing->identity;
        // A retry needs both a recorded review and the inventory from before the attempt. If a and
        // b were stored and a, b and c exist now, c may be the chat that attempt made, so the id
        // is refused.
        if (!existing->notPressedReason ||
            closures_.desktopConversationIDs() != idSet(existing->previousConversationIDs))
            throw Refusal::unavailable(std::string(creationMayHaveCompleted));
        // Copied out because the stored record is replaced by a fresh one below, which would lose
        // the earlier failures.
        carriedFailures = existing->preflightFailures;
    }
    const auto session =
        std::ranges::find_if(stored_.sessions, [&](const CursorSessionObservation& candidate) {
            return candidate.state.thread.id == chatKey;
        });
    // Only one creation may be unresolved per account and workspace, since a new chat could
    // otherwise belong to either. A reviewed reservation is exempt only for its own id: under
    // another id it still blocks, so it has to be retried as itself.
    const bool blocked = std::ranges::any_of(reservations, [&](const CursorDesktopPreparation& other) {
        return other.source.accountID == source->accountID && other.source.workspace == source->workspace &&
               !other.identity && !(other.id == reservationID && other.notPressedReason);
    });
    // A completed phase alone is not enough: the source's stop hook must have come from the
    // desktop version now installed.
    if (!closures_.createDesktopChat || value_.selectedDesktopTarget != *source ||
        !state->second.thread.known || state->second.phase != CodexWorkState::Phase::completed ||
        session == stored_.sessions.end() || session->stopHookVersion != account.desktopVersion || blocked ||
        (existing == reservations.end() && reservations.size() >= maximumReservations)) {
        throw Refusal::unavailable("Select a stopped Cursor source and reconcile any earlier creation first");
    }
    // The source exists, so a list without it is incomplete. Used as the baseline, such a list
    // could make an old conversation look new.
    const std::set<std::string> inventory = closures_.desktopConversationIDs();
    if (!inventory.contains(source->conversationID) || inventory.size() > maximumInventory)
        throw Refusal::unavailable("Cursor creation needs a complete native conversation inventory");

    // The reservation is in the registry before the create control can be pressed.
    CursorDesktopPreparation reservation{.id = reservationID,
                                         .source = *source,
                                         .desktopVersion = account.desktopVersion,
                                         .previousConversationIDs = {inventory.begin(), inventory.end()},
                                         .date = now(),
                                         .preflightFailures = carriedFailures};
    CursorRegistryState next = stored_;
    std::vector<CursorDesktopPreparation>& records =
        next.desktopPreparations.emplace(std::move(reservations));
    // A retry overwrites its record instead of adding a second one with the same id. The fresh
    // record carries no notPressedReason, so each attempt needs its own review before the next.
    if (const auto replaced = std::ranges::find(records, reservationID, &CursorDesktopPreparation::id);
        replaced != records.end()) {
        *replaced = reservation;
    } else {
        records.push_back(reservation);
    }
    registry_.save(next);
    stored_ = std::move(next);

    // The flag alone would miss a pause that was lifted again during the create call. With
    // generation 4 here, one pause and resume leaves paused_ false but the generation at 5, and
    // the result is not accepted.
    const std::uint64_t generation = creationGeneration_;
    const CreationInFlight inFlight(desktopCreationInFlight_, reservationID);
    AgentTargetIdentity created;
    std::optional<std::string> notPressed;
    // Only CursorDesktopCreationFailure says that nothing was pressed. Any other exception leaves
    // the method with the reservation unresolved, because the chat may exist.
    try {
        created = co_await closures_.createDesktopChat(reservation);
    } catch (const CursorDesktopCreationFailure& failure) {
        notPressed = failure.what();
    }
    if (notPressed) {
        // Saved before the caller is told, so the same id can be tried again. If this save throws,
        // its error goes out instead and the reservation stays in doubt.
        recordReview(reservationID, *notPressed);
        throw CursorDesktopCreationFailure::notPressed(*notPressed);
    }
    const auto uncertain = [] { return Refusal::unavailable(std::string(creationUncertain)); };
    // The strand served other calls during the creation, so the earlier conditions are tested
    // again. The returned chat must also fit the reservation and the current inventory, and its
    // draft must be readable. A refusal here keeps the reservation without an identity.
    if (paused_ || stopped_ || creationGeneration_ != generation || account_ != account ||
        stored_.authorizedAccountID != account.id ||
        !CursorDesktopCreation::accepts(created, reservation, closures_.desktopConversationIDs()) ||
        !closures_.desktopDraftReader(created)) {
        throw uncertain();
    }
    const std::string key = created.key();
    // A chat that already has a session or a dispatch intent is not the new, empty one.
    const bool known = std::ranges::any_of(stored_.sessions,
                                           [&](const CursorSessionObservation& candidate) {
                                               return candidate.state.thread.id == key;
                                           }) ||
                       std::ranges::any_of(stored_.dispatches, [&](const CursorDispatchIntent& intent) {
                           return intent.identity.key() == key;
                       });
    // Copied again because hooks and other calls may have saved during the creation; building on
    // the earlier state would undo their changes.
    next = stored_;
    // Points into next, so it must not be used once next has been moved into stored_.
    CursorDesktopPreparation* record = nullptr;
    if (next.desktopPreparations) {
        const auto found =
            std::ranges::find(*next.desktopPreparations, reservationID, &CursorDesktopPreparation::id);
        if (found != next.desktopPreparations->end())
            record = &*found;
    }
    if (known || !record)
        throw uncertain();
    record->identity = created;
    registry_.save(next);
    stored_ = std::move(next);
    co_await refreshOnStrand(false);
    co_return created;
}

asio::awaitable<void> CursorExecutionBackend::reviewDesktopCreationNotPressed(Uuid reservationID,
                                                                              std::string reason) {
    return onStrand([this, reservationID, reason = std::move(reason)]() -> asio::awaitable<void> {
        co_await refreshOnStrand(true);
        const auto refuse = [] {
            return Refusal::unavailable("Creation review needs its unchanged native source and inventory");
        };
        // While the create call runs its outcome is still open, so a review of the same id is
        // refused.
        if (paused_ || stopped_ || desktopCreationInFlight_.contains(reservationID) || !account_ ||
            !stored_.desktopPreparations) {
            throw refuse();
        }
        const auto record =
            std::ranges::find(*stored_.desktopPreparations, reservationID, &CursorDesktopPreparation::id);
        // The inventory must still equal the one stored before the attempt: one conversation more
        // could be the created chat, and the review would then allow a second. The source must
        // also still be the selected target.
        if (record == stored_.desktopPreparations->end() || record->identity ||
            record->source.accountID != account_->id || stored_.authorizedAccountID != account_->id ||
            record->desktopVersion != account_->desktopVersion ||
            value_.selectedDesktopTarget != record->source ||
            closures_.desktopConversationIDs() != idSet(record->previousConversationIDs)) {
            throw refuse();
        }
        recordReview(reservationID, std::string(reviewPrefix) + reason);
    });
}

asio::awaitable<AgentTargetIdentity> CursorExecutionBackend::prepareCLI(std::string workspace,
                                                                        Uuid reservationID) {
    return onStrand(
        [this, workspace = std::move(workspace), reservationID]() -> asio::awaitable<AgentTargetIdentity> {
            co_return co_await createCLI(workspace, reservationID);
        });
}

// Follows the same pattern as the desktop creation: an unresolved reservation is saved, the agent
// tool creates the chat, and its id is stored only if it is provably new.
asio::awaitable<AgentTargetIdentity> CursorExecutionBackend::createCLI(const std::string& workspace,
                                                                       const Uuid& reservationID) {
    co_await refreshOnStrand(true);
    // The workspace must be absolute, as a relative path would depend on the process's current
    // folder.
    if (stopped_ || !account_ || stored_.authorizedAccountID != account_->id ||
        stored_.cliDeliveryVersion != account_->cliVersion || !workspace.starts_with('/')) {
        throw Refusal::unavailable("Empty CLI chat creation needs the qualified signed-in Cursor context");
    }
    const CursorAccount account = *account_;
    // Reservations store and compare this form, not the caller's text, so that different spellings
    // of one folder share the unresolved-creation check.
    const std::string folder = platform::canonicalPath(workspace);
    std::error_code error;
    // With the error code a missing or unreadable folder gives false instead of a filesystem
    // exception, and ends as the same DataFault as a path that is a file.
    if (!std::filesystem::is_directory(folder, error))
        throw DataFault(DataFault::invalid);
    const std::string executable = cliExecutable();
    const std::vector<CursorCLIPreparation> reservations =
        stored_.preparations.value_or(std::vector<CursorCLIPreparation>{});
    if (const auto existing = std::ranges::find(reservations, reservationID, &CursorCLIPreparation::id);
        existing != reservations.end()) {
        // Tested before the chat id, so even a finished reservation is refused once the tool's
        // version or path has changed.
        if (existing->accountID != account.id || existing->workspace != folder ||
            existing->executable != executable || existing->cliVersion != account.cliVersion) {
            throw Refusal::invalid("CLI reservation binding changed");
        }
        // No chat id means that an earlier attempt never confirmed its result. Running the tool
        // again could leave two chats for one id.
        if (!existing->nativeID)
            throw Refusal::unavailable(
                "Empty-chat creation may have completed; reconcile this reservation before retrying");
        co_return cliTargetIdentity(*existing, *existing->nativeID);
    }
    // Other folders and accounts are not held up by an unresolved creation here.
    if (std::ranges::any_of(reservations, [&](const CursorCLIPreparation& other) {
            return other.accountID == account.id && other.workspace == folder && !other.nativeID;
        })) {
        throw Refusal::unavailable(
            "An empty-chat creation is unresolved in this workspace; reconcile it before creating another");
    }
    if (reservations.size() >= maximumReservations)
        throw Refusal::unavailable("Cursor CLI reservation limit reached");
    // The ids of the chats known before the creation, on either surface. They are lowercased to
    // match lowercaseText() below; otherwise a known id in capitals would pass as new.
    std::set<std::string> baseline;
    for (const auto& [key, state] : states_) {
        if (state.thread.identity)
            baseline.insert(text::lowercased(state.thread.identity->conversationID));
    }
    CursorCLIPreparation reservation{.id = reservationID,
                                     .accountID = account.id,
                                     .workspace = folder,
                                     .executable = executable,
                                     .cliVersion = account.cliVersion,
                                     .date = now()};
    CursorRegistryState next = stored_;
    next.preparations.emplace(reservations).push_back(reservation);
    // Must come before the agent tool runs: if the tool or the process then fails, the stored
    // reservation still shows that a chat may exist.
    registry_.save(next);
    stored_ = std::move(next);

    const std::string returned = co_await closures_.createCLIChat(account, folder);
    // A forced refresh, so that the account compared below is read after the creation and not left
    // over from before it.
    co_await refreshOnStrand(true);
    const std::optional<Uuid> id = Uuid::parse(returned);
    // Text that is no UUID gives an empty id here, and the check on id below refuses it before
    // anything is stored.
    const std::string chatID = id ? id->lowercaseText() : std::string();
    next = stored_;
    // value_or makes its copy before emplace destroys the old list, so nothing is lost. An absent
    // list becomes an empty one, in which the reservation is not found and the result is refused.
    auto& records =
        next.preparations.emplace(next.preparations.value_or(std::vector<CursorCLIPreparation>{}));
    const auto record = std::ranges::find(records, reservationID, &CursorCLIPreparation::id);
    // The new id must be absent from the baseline and from every stored reservation, since two
    // reservations must not claim one chat. A refusal leaves the saved reservation unresolved.
    if (stopped_ || account_ != account || stored_.authorizedAccountID != account.id || !id ||
        baseline.contains(chatID) || record == records.end() ||
        std::ranges::any_of(records,
                            [&](const CursorCLIPreparation& other) { return other.nativeID == chatID; })) {
        throw Refusal::unavailable("Empty-chat identity or account is uncertain; reservation retained");
    }
    // Resolves the reservation: a repeated call with this id now returns the same identity, built
    // by the same function, and the workspace is free for another creation.
    record->nativeID = chatID;
    const AgentTargetIdentity created = cliTargetIdentity(*record, chatID);
    registry_.save(next);
    stored_ = std::move(next);
    co_await refreshOnStrand(false);
    co_return created;
}

} // namespace corvane
