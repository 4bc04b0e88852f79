/*
 * Creates desktop and command-line chats so that an interrupted or doubtful creation is not
 * silently repeated. Each creation refreshes and checks the state, saves a reservation under the
 * caller's id, calls the driver or tool, checks everything again and only then saves the new
 * chat's identity in the reservation. A reservation without an identity blocks further creations
 * in its workspace. For the desktop, a recorded review that nothing was pressed lets the same id
 * try again. Every method works on the shared backend state, which can change at each await.
 */
#include "engine/cursor/CursorChatCreation.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorDesktopCreation.hpp"
#include "domain/cursor/CursorDesktopCreationFailure.hpp"
#include "domain/text/Text.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>
#include <filesystem>

namespace corvane {
namespace {

// The one desktop version whose create control the driver knows.
constexpr std::string_view creationDesktopVersion = "3.29.9";
// Desktop and command-line reservations are counted separately. With 200 stored, a new id is
// refused, but an id that is already stored is still handled.
constexpr std::size_t maximumReservations = 200;
// An inventory of 500 chats is accepted and one of 501 is refused.
constexpr std::size_t maximumInventory = 500;
constexpr std::string_view reviewPrefix = "Reviewed no press: ";
// The limit covers the whole stored text. The prefix above takes 19 characters, so a reviewer's
// own reason may have at most 1005.
constexpr std::size_t maximumReviewCharacters = 1024;

constexpr std::string_view creationUncertain =
    "Created desktop chat identity is uncertain; reservation retained";
constexpr std::string_view creationMayHaveCompleted =
    "Desktop creation may have completed; the intent cannot be repeated";

// As sets, two inventories compare equal whatever the order of their ids.
std::set<std::string> idSet(const std::vector<std::string>& ids) {
    return {ids.begin(), ids.end()};
}

} // namespace

// Keeps a reservation id in the in-flight set for as long as its creation call runs, on every
// path out of it.
class CursorChatCreation::InFlight {
public:
    InFlight(std::set<Uuid>& set, const Uuid& id)
        : set_(set)
        , id_(id) {
        set_.insert(id_);
    }
    ~InFlight() { set_.erase(id_); }
    // A copy would erase the id when it went away, while the call that owns the original was still
    // running.
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    std::set<Uuid>& set_;
    Uuid id_;
};

CursorChatCreation::CursorChatCreation(CursorBackendState& state, CursorSnapshotRefresh& refresh)
    : state_(state)
    , refresh_(refresh) {}

// Both arguments are references that are read after suspensions, so the caller must keep them
// alive until the coroutine ends.
boost::asio::awaitable<AgentTargetIdentity>
CursorChatCreation::createDesktop(const CursorTargetReference& sourceChat, const Uuid& reservationID) {
    co_await refresh_.run(true);
    // The pointer leads into the shared map. It is used only up to the next await, since a refresh
    // may replace the entry.
    const CodexWorkState* state = state_.chatState(sourceChat);
    const std::optional<AgentTargetIdentity> source = state ? state->thread.identity : std::nullopt;
    // The source must be a desktop chat of the authorised account on this installation, and both
    // the delivery and its receipt must be proven for the running version. An id whose creation is
    // still running is refused here, so two calls cannot press for one reservation.
    if (state_.paused || state_.stopped || inFlight_.contains(reservationID) || !state_.account || !source ||
        source->surface != AgentExecutionSurface::desktop || source->provider != AgentProvider::cursor ||
        source->accountID != state_.account->id || state_.stored.authorizedAccountID != state_.account->id ||
        source->executable != state_.appExecutable() || source->owner != state_.registry.owner() ||
        source->dataRoot != state_.registry.dataRoot() ||
        state_.account->desktopVersion != creationDesktopVersion ||
        state_.stored.desktopDeliveryVersion != state_.account->desktopVersion ||
        state_.stored.desktopDeliveryReceiptVersion != state_.account->desktopVersion) {
        throw Refusal::unavailable(std::string(CursorChatCreation::desktopPreconditions));
    }
    // A copy, so that the account can be compared after the driver's call with the one the
    // creation began on.
    const CursorAccount account = *state_.account;
    std::vector<CursorDesktopPreparation> reservations =
        state_.stored.desktopPreparations.value_or(std::vector<CursorDesktopPreparation>{});
    const auto existing = std::ranges::find(reservations, reservationID, &CursorDesktopPreparation::id);
    std::optional<std::vector<std::string>> carriedFailures;
    if (existing != reservations.end()) {
        // An id stays tied to its first source and version. Once it has an identity, a repeated
        // call gives that chat back and creates nothing.
        if (existing->source != *source || existing->desktopVersion != account.desktopVersion)
            throw Refusal::invalid("Desktop creation reservation binding changed");
        if (existing->identity)
            co_return *existing->identity;
        // A retry needs both a recorded review and an unchanged inventory. If the reservation saw
        // chats A and B and the store now lists A, B and C, then C may be the result of the
        // earlier attempt, so the id is refused.
        if (!existing->notPressedReason ||
            state_.connections.chats->desktopConversationIDs() != idSet(existing->previousConversationIDs))
            throw Refusal::unavailable(std::string(creationMayHaveCompleted));
        // The record is replaced below, so its earlier failures are carried into the new one.
        carriedFailures = existing->preflightFailures;
    }
    const CursorSessionObservation* session = state_.session(sourceChat);
    // An unresolved reservation of the same account and workspace blocks this one, even when it
    // has been reviewed under another id. The exception is this id's own reviewed record, which is
    // the one being retried.
    const bool blocked = std::ranges::any_of(reservations, [&](const CursorDesktopPreparation& other) {
        return other.source.accountID == source->accountID && other.source.workspace == source->workspace &&
               !other.identity && !(other.id == reservationID && other.notPressedReason);
    });
    if (!state_.connections.desktop || state_.snapshot.selectedDesktopTarget != *source ||
        !state->thread.known || state->phase != CodexWorkState::Phase::completed || !session ||
        session->stopHookVersion != account.desktopVersion || blocked ||
        (existing == reservations.end() && reservations.size() >= maximumReservations)) {
        throw Refusal::unavailable("Select a stopped Cursor source and reconcile any earlier creation first");
    }
    const std::set<std::string> inventory = state_.connections.chats->desktopConversationIDs();
    // A list that lacks the source chat is plainly incomplete, and a new chat could not be told
    // from one it had missed.
    if (!inventory.contains(source->conversationID) || inventory.size() > maximumInventory)
        throw Refusal::unavailable("Cursor creation needs a complete native conversation inventory");

    // The reservation is in the registry before the create control can be pressed.
    CursorDesktopPreparation reservation{.id = reservationID,
                                         .source = *source,
                                         .desktopVersion = account.desktopVersion,
                                         .previousConversationIDs = {inventory.begin(), inventory.end()},
                                         .date = state_.now(),
                                         .preflightFailures = carriedFailures};
    // The new record has no review reason, so a retry that ends without an answer blocks again
    // until it is reviewed. A failed save throws from store(), before the driver is called.
    CursorRegistryState next = state_.stored;
    std::vector<CursorDesktopPreparation>& records =
        next.desktopPreparations.emplace(std::move(reservations));
    if (const auto replaced = std::ranges::find(records, reservationID, &CursorDesktopPreparation::id);
        replaced != records.end()) {
        *replaced = reservation;
    } else {
        records.push_back(reservation);
    }
    state_.store(std::move(next));

    // A pause and resume during the driver's call would leave `paused` false. The counter still
    // shows it: a creation begun at 4 finds 5 and does not accept the chat.
    const std::uint64_t generation = state_.creationGeneration;
    // No suspension lies between the check of this set and the insertion, so a second call cannot
    // slip in. The id stays in the set through the final refresh.
    const InFlight inFlight(inFlight_, reservationID);
    AgentTargetIdentity created;
    std::optional<std::string> notPressed;
    try {
        // The local pointer keeps the driver alive while its call is suspended.
        const std::shared_ptr<CursorDesktopApp> desktop = state_.connections.desktop;
        created = co_await desktop->createChat(reservation);
    } catch (const CursorDesktopCreationFailure& failure) {
        notPressed = failure.what();
    }
    if (notPressed) {
        // Recorded before the throw, so the same id can be tried again. If the record cannot be
        // saved, that error goes out instead.
        recordReview(reservationID, *notPressed);
        throw CursorDesktopCreationFailure::notPressed(*notPressed);
    }
    const auto uncertain = [] { return Refusal::unavailable(std::string(creationUncertain)); };
    // Everything checked before the call may have changed during it. A doubtful result is not
    // saved as the identity, so the reservation goes on blocking its workspace.
    if (state_.paused || state_.stopped || state_.creationGeneration != generation ||
        state_.account != account || state_.stored.authorizedAccountID != account.id ||
        !CursorDesktopCreation::accepts(created, reservation,
                                        state_.connections.chats->desktopConversationIDs()) ||
        !state_.connections.chats->isDesktopDraft(created)) {
        throw uncertain();
    }
    const CursorTargetReference chat = created.cursorTarget();
    // A new chat cannot have a hook observation or a dispatch yet; one that has is an older chat.
    const bool known = std::ranges::any_of(state_.stored.sessions,
                                           [&](const CursorSessionObservation& candidate) {
                                               return candidate.state.thread.id == chat;
                                           }) ||
                       std::ranges::any_of(state_.stored.dispatches, [&](const CursorDispatchIntent& intent) {
                           return intent.identity.cursorTarget() == chat;
                       });
    // Copied again from `stored`, because other changes may have been saved during the call and
    // the earlier copy would undo them.
    next = state_.stored;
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
    // Saved before the refresh, so if the refresh throws, a repeated call with this id still finds
    // the chat.
    state_.store(std::move(next));
    co_await refresh_.run(false);
    co_return created;
}

boost::asio::awaitable<void> CursorChatCreation::reviewNotPressed(const Uuid& reservationID,
                                                                  const std::string& reason) {
    // The review is judged on refreshed state: the source must still be selected and the inventory
    // must equal the one saved with the reservation, since an extra chat would suggest that a
    // press did happen.
    co_await refresh_.run(true);
    const auto refuse = [] {
        return Refusal::unavailable("Creation review needs its unchanged native source and inventory");
    };
    if (state_.paused || state_.stopped || inFlight_.contains(reservationID) || !state_.account ||
        !state_.stored.desktopPreparations) {
        throw refuse();
    }
    const auto record =
        std::ranges::find(*state_.stored.desktopPreparations, reservationID, &CursorDesktopPreparation::id);
    if (record == state_.stored.desktopPreparations->end() || record->identity ||
        record->source.accountID != state_.account->id ||
        state_.stored.authorizedAccountID != state_.account->id ||
        record->desktopVersion != state_.account->desktopVersion ||
        state_.snapshot.selectedDesktopTarget != record->source ||
        state_.connections.chats->desktopConversationIDs() != idSet(record->previousConversationIDs)) {
        throw refuse();
    }
    recordReview(reservationID, std::string(reviewPrefix) + reason);
}

boost::asio::awaitable<AgentTargetIdentity> CursorChatCreation::createCLI(const std::string& workspace,
                                                                          const Uuid& reservationID) {
    co_await refresh_.run(true);
    if (state_.stopped || !state_.account || state_.stored.authorizedAccountID != state_.account->id ||
        state_.stored.cliDeliveryVersion != state_.account->cliVersion || !workspace.starts_with('/')) {
        throw Refusal::unavailable("Empty CLI chat creation needs the qualified signed-in Cursor context");
    }
    // Kept for the comparison after the tool's call. The folder is made canonical next, so two
    // spellings of one workspace meet the same reservation.
    const CursorAccount account = *state_.account;
    const std::string folder = platform::canonicalPath(workspace);
    std::error_code error;
    // With the error code, a path that cannot be examined gives false and ends in the same fault
    // as one that is no folder.
    if (!std::filesystem::is_directory(folder, error))
        throw DataFault(DataFault::invalid);
    const std::string executable = state_.cliExecutable();
    const std::vector<CursorCLIPreparation> reservations =
        state_.stored.preparations.value_or(std::vector<CursorCLIPreparation>{});
    if (const auto existing = std::ranges::find(reservations, reservationID, &CursorCLIPreparation::id);
        existing != reservations.end()) {
        // A repeated id must name the same account, folder, executable and version. It then gives
        // back its finished chat, or is refused while the outcome is unknown.
        if (existing->accountID != account.id || existing->workspace != folder ||
            existing->executable != executable || existing->cliVersion != account.cliVersion) {
            throw Refusal::invalid("CLI reservation binding changed");
        }
        if (!existing->nativeID)
            throw Refusal::unavailable(
                "Empty-chat creation may have completed; reconcile this reservation before retrying");
        co_return state_.cliTargetIdentity(*existing, *existing->nativeID);
    }
    if (std::ranges::any_of(reservations, [&](const CursorCLIPreparation& other) {
            return other.accountID == account.id && other.workspace == folder && !other.nativeID;
        })) {
        throw Refusal::unavailable(
            "An empty-chat creation is unresolved in this workspace; reconcile it before creating another");
    }
    // Comes after the lookup of the id, so a finished reservation is still answered when the list
    // is full.
    if (reservations.size() >= maximumReservations)
        throw Refusal::unavailable("Cursor CLI reservation limit reached");
    // The chats known before the creation, in lower case to match the form of the parsed id below.
    // A tool that answers with one of them has not made a new chat.
    std::set<std::string> baseline;
    for (const auto& [chat, state] : state_.states) {
        if (state.thread.identity)
            baseline.insert(text::lowercased(state.thread.identity->conversationID));
    }
    CursorCLIPreparation reservation{.id = reservationID,
                                     .accountID = account.id,
                                     .workspace = folder,
                                     .executable = executable,
                                     .cliVersion = account.cliVersion,
                                     .date = state_.now()};
    CursorRegistryState next = state_.stored;
    next.preparations.emplace(reservations).push_back(reservation);
    state_.store(std::move(next));

    // If the tool throws, the saved reservation stays without a chat id and blocks this folder for
    // the account.
    const std::string returned = co_await state_.connections.cli->createChat(account, folder);
    co_await refresh_.run(true);
    // An answer that is not a UUID gives an empty chat id and is refused below.
    const std::optional<Uuid> id = Uuid::parse(returned);
    const std::string chatID = id ? id->lowercaseText() : std::string();
    next = state_.stored;
    // Puts a list in place even when none is stored, so the search below is valid; it then finds
    // no record and the call is refused.
    auto& records =
        next.preparations.emplace(next.preparations.value_or(std::vector<CursorCLIPreparation>{}));
    const auto record = std::ranges::find(records, reservationID, &CursorCLIPreparation::id);
    // The id must also be absent from every reservation, so that two of them cannot claim one
    // chat.
    if (state_.stopped || state_.account != account || state_.stored.authorizedAccountID != account.id ||
        !id || baseline.contains(chatID) || record == records.end() ||
        std::ranges::any_of(records,
                            [&](const CursorCLIPreparation& other) { return other.nativeID == chatID; })) {
        throw Refusal::unavailable("Empty-chat identity or account is uncertain; reservation retained");
    }
    record->nativeID = chatID;
    const AgentTargetIdentity created = state_.cliTargetIdentity(*record, chatID);
    state_.store(std::move(next));
    co_await refresh_.run(false);
    co_return created;
}

// Saves why nothing was pressed, for a failed driver call as well as a manual review. It does not
// suspend, so what its callers checked still holds. A reservation that already has its chat is
// refused.
void CursorChatCreation::recordReview(const Uuid& reservationID, const std::string& review) {
    const auto invalid = [] { return Refusal::invalid("Invalid desktop pre-press review"); };
    if (review.empty() || text::graphemeCount(review) > maximumReviewCharacters ||
        !state_.stored.desktopPreparations)
        throw invalid();
    CursorRegistryState next = state_.stored;
    const auto reservation =
        std::ranges::find(*next.desktopPreparations, reservationID, &CursorDesktopPreparation::id);
    if (reservation == next.desktopPreparations->end() || reservation->identity)
        throw invalid();
    reservation->notPressedReason = review;
    if (!reservation->preflightFailures)
        reservation->preflightFailures.emplace();
    // The reason holds the latest review and the list holds all of them: after two failures the
    // list has two entries and the reason equals the second.
    reservation->preflightFailures->push_back(review);
    state_.store(std::move(next));
}

} // namespace corvane
