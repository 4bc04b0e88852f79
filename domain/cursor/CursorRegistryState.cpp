/*
 * Keeps the remembered Cursor state consistent. bind and record change it without checking it,
 * while validate judges the whole state against an expected owner and data root and changes
 * nothing. The helpers above validate each cover one kind of record, and most of them share the
 * Ownership test, so a session, a dispatch or a desktop reservation from another user or data
 * folder makes the whole state invalid.
 */
#include "domain/cursor/CursorRegistryState.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorDesktopCreation.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <set>
#include <type_traits>
#include <utility>

namespace corvane {
namespace {

// Applies to the command-line and the desktop reservations separately, not to their sum.
constexpr std::size_t maximumReservations = 200;
constexpr std::size_t maximumPreviousConversations = 500;
constexpr std::size_t maximumConversationIDBytes = 256;
constexpr std::size_t maximumReasonLength = 1024;
constexpr std::size_t maximumPreflightFailures = 200;

// The owner and data root every stored record must belong to.
struct Ownership {
    std::uint32_t owner;
    // Borrowed from validate's argument, so an Ownership must not outlive that call.
    std::string_view dataRoot;

    // Beyond matching owner and root, the identity's key must parse back as a target reference,
    // and both paths must be absolute.
    bool owns(const AgentTargetIdentity& identity) const {
        return identity.provider == AgentProvider::cursor && identity.owner == owner &&
               identity.dataRoot == dataRoot && !identity.accountID.empty() &&
               identity.workspace.starts_with('/') && identity.executable.starts_with('/') &&
               CursorTargetReference::parse(identity.key()).has_value();
    }
};

// Stops at the first key that the set already holds; an empty list counts as distinct. The key
// function must return a value, because a set cannot hold references.
template <class Records, class Key>
bool hasDistinct(const Records& records, Key key) {
    std::set<std::invoke_result_t<Key, const typename Records::value_type&>> seen;
    return std::ranges::all_of(records, [&](const auto& record) { return seen.insert(key(record)).second; });
}

// Counts graphemes, unlike the conversation id limit below, which counts bytes.
bool isShortText(std::string_view text) {
    return !text.empty() && text::graphemeCount(text) <= maximumReasonLength;
}

bool isConversationID(std::string_view id) {
    // Insisting on lower case keeps one id from being listed twice in different capitals, which
    // the distinctness test would not notice.
    return !id.empty() && id.size() <= maximumConversationIDBytes && text::lowercased(id) == id &&
           std::ranges::none_of(text::CodePointView(id), text::isControlCharacter);
}

bool isValid(const CursorDesktopPreparation& preparation, const Ownership& ownership) {
    const auto& previous = preparation.previousConversationIDs;
    // The source chat must itself be among the previous conversations, so an empty list fails.
    if (!ownership.owns(preparation.source) || preparation.source.surface != AgentExecutionSurface::desktop ||
        preparation.desktopVersion.empty() || previous.size() > maximumPreviousConversations ||
        !hasDistinct(previous, [](const std::string& id) { return id; }) ||
        std::ranges::find(previous, preparation.source.conversationID) == previous.end() ||
        !std::ranges::all_of(previous, isConversationID)) {
        return false;
    }
    // A missing reason is fine, but a present one may not be empty.
    if (preparation.notPressedReason && !isShortText(*preparation.notPressedReason))
        return false;
    if (const auto& failures = preparation.preflightFailures;
        failures &&
        (failures->size() > maximumPreflightFailures || !std::ranges::all_of(*failures, isShortText))) {
        return false;
    }
    if (const auto& created = preparation.identity) {
        // Rebuilds the chat list as it stands just after the creation, the previous ids plus the
        // created one, and lets CursorDesktopCreation judge the new chat against it.
        std::set<std::string> current(previous.begin(), previous.end());
        current.insert(created->conversationID);
        return ownership.owns(*created) && CursorDesktopCreation::accepts(*created, preparation, current);
    }
    return true;
}

// The workspace must equal its own canonical form, so a path that canonicalises to something else
// is refused. The native id may be absent, but if present it must be a UUID.
bool isValid(const CursorCLIPreparation& preparation, const PathCanonicaliser& canonical) {
    return !preparation.accountID.empty() && preparation.workspace.starts_with('/') &&
           canonical(preparation.workspace) == preparation.workspace &&
           preparation.executable.starts_with('/') && !preparation.cliVersion.empty() &&
           (!preparation.nativeID || Uuid::parse(*preparation.nativeID));
}

template <class Preparation, class Valid>
bool areValid(const std::optional<std::vector<Preparation>>& preparations, Valid valid) {
    // No list at all is valid, just like an empty one.
    if (!preparations)
        return true;
    return preparations->size() <= maximumReservations &&
           hasDistinct(*preparations, [](const Preparation& preparation) { return preparation.id; }) &&
           std::ranges::all_of(*preparations, valid);
}

bool isValid(const CursorSessionObservation& session, const Ownership& ownership) {
    const CodexThreadState& thread = session.state.thread;
    // The identity is tested for presence first, since the later terms dereference it. Thread id
    // and workspace are stored twice and must agree with it.
    return thread.identity && ownership.owns(*thread.identity) &&
           thread.id == thread.identity->cursorTarget() &&
           session.state.workspace == thread.identity->workspace;
}

} // namespace

void CursorRegistryState::bind(std::string accountID) {
    // Must run before the assignment below, which would make both sides equal. An unset account
    // differs from every id, so a first binding clears too. Sessions, dispatches and reservations
    // stay.
    if (authorizedAccountID != accountID) {
        cliDeliveryVersion.reset();
        desktopDeliveryVersion.reset();
        desktopDeliveryReceiptVersion.reset();
        cliApprovalVersion.reset();
        desktopApprovalVersion.reset();
        usageQualification.reset();
    }
    authorizedAccountID = std::move(accountID);
}

void CursorRegistryState::record(CursorSessionObservation observation) {
    // Replacing in place keeps one entry per thread id, which validate demands, and leaves the
    // order of the others alone.
    const auto earlier = std::ranges::find_if(sessions, [&](const CursorSessionObservation& session) {
        return session.state.thread.id == observation.state.thread.id;
    });
    if (earlier != sessions.end()) {
        *earlier = std::move(observation);
    } else {
        sessions.push_back(std::move(observation));
    }
}

void CursorRegistryState::validate(std::uint32_t expectedOwner, std::string_view expectedDataRoot,
                                   const PathCanonicaliser& canonical) const {
    // Tested first because it has its own message; the breaches below share a single one.
    if (usageQualification && !usageQualification->isValid(authorizedAccountID)) {
        throw Refusal::invalid(std::string(CursorUsageQualification::invalid));
    }
    const Ownership ownership{expectedOwner, expectedDataRoot};
    // The terms are evaluated in order and stop at the first false one, so a wrong version or
    // owner is found before the records are walked.
    const bool valid =
        version == 1 && owner == expectedOwner && dataRoot == expectedDataRoot &&
        areValid(
            desktopPreparations,
            [&](const CursorDesktopPreparation& preparation) { return isValid(preparation, ownership); }) &&
        areValid(preparations,
                 [&](const CursorCLIPreparation& preparation) { return isValid(preparation, canonical); }) &&
        hasDistinct(sessions,
                    [](const CursorSessionObservation& session) { return session.state.thread.id; }) &&
        hasDistinct(dispatches, [](const CursorDispatchIntent& dispatch) { return dispatch.id; }) &&
        std::ranges::all_of(
            sessions, [&](const CursorSessionObservation& session) { return isValid(session, ownership); }) &&
        std::ranges::all_of(dispatches, [&](const CursorDispatchIntent& dispatch) {
            return ownership.owns(dispatch.identity);
        });
    if (!valid)
        throw Refusal::invalid(std::string(invalidOwnership));
}

} // namespace corvane
