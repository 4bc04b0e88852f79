/*
 * Takes a transport test through its life: prepare creates it as pending, permits lets its own
 * message through for a limited time, and observed confirms it from the chat's reply. An empty
 * observedTurn is what makes a test pending; once it is set, neither permits nor observed accepts
 * the test again. The account binding recorded at preparation ties the steps to one account. The
 * snapshot is never changed in place: prepare returns a test for the caller to keep, and observed
 * returns an altered copy.
 */
#include "engine/routing/TransportQualifications.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"
#include "engine/routing/StoredRecords.hpp"

#include <algorithm>
#include <ranges>
#include <string>
#include <utility>

namespace corvane {
namespace {

// A reply may have been sent with a clock slightly behind the one that dated the test.
constexpr double replySkewSeconds = 1;

// A failed turn counts as idle because its work has ended, which is enough to start a test.
// Confirming one is stricter and takes only a completed chat.
bool isIdle(CodexWorkState::Phase phase) {
    return phase == CodexWorkState::Phase::idle || phase == CodexWorkState::Phase::completed ||
           phase == CodexWorkState::Phase::failed;
}

// Whether the test's account is as it was when the test was prepared: stored with the recorded
// binding, or, for a test prepared without a stored account, still not stored.
bool accountUnchanged(const RoutingSnapshot& state, const NativeTransportQualification& test) {
    const AccountContext* account = storedAccount(state, test.accountID);
    // Both directions matter: a test prepared without a stored account stops matching as soon as
    // that account is registered.
    return account ? test.accountBinding == account->binding() : !test.accountBinding;
}

// The turn of the chat that carries the test's reply, when the chat proves the transport.
std::optional<std::string> replyTurn(const NativeTransportQualification& test, const CodexWorkState& chat) {
    const std::string message = test.message();
    // "After" is decided by the turn being a different one, not by order or date. The same text
    // inside the baseline turn is ignored.
    const auto afterBaseline = [&](const CodexObservedMessage& sent) {
        return sent.text == message && sent.turn != test.baselineTurn;
    };
    // An undated message cannot carry the test. With the test dated at second 100, a message
    // started at 99 is accepted and one at 98.5 is not.
    const auto sent = std::ranges::find_if(chat.thread.messages, [&](const CodexObservedMessage& candidate) {
        return afterBaseline(candidate) && candidate.startedAt &&
               candidate.startedAt->secondsSince(test.date) >= -replySkewSeconds;
    });
    if (sent == chat.thread.messages.end())
        return std::nullopt;
    // Copies are counted here whatever their date, so one that failed the search above still
    // spoils the proof if it stands in another turn. Repeats within the same turn do no harm.
    const bool sentOnce = std::ranges::all_of(chat.thread.messages, [&](const CodexObservedMessage& other) {
        return !afterBaseline(other) || other.turn == sent->turn;
    });
    // The chat has a single final response, which can be credited to this turn only while no later
    // turn exists.
    if (!sentOnce || chat.thread.latestTurn != sent->turn)
        return std::nullopt;
    return sent->turn;
}

} // namespace

NativeTransportQualification TransportQualifications::prepare(const RoutingSnapshot& state,
                                                              const Uuid& accountID,
                                                              const CodexWorkState& chat,
                                                              std::string fingerprint, Date now,
                                                              IdSource& ids) {
    const std::optional<ScopedCodexThread> scoped = chat.thread.id.scopedCodexConversation();
    if (!isIdle(chat.phase) || !chat.thread.known || !scoped || scoped->accountID != accountID)
        throw Refusal::invalid("Choose an idle discovered chat in this account context");
    NativeTransportQualification test = NativeTransportQualification::make(
        accountID, chat.thread.id, std::move(fingerprint), chat.thread.latestTurn, now, ids);
    // With no stored account the test goes without a binding. It can still pass permits while the
    // account stays unregistered, but observed needs a stored account to confirm it.
    if (const AccountContext* account = storedAccount(state, accountID))
        test.accountBinding = account->binding();
    return test;
}

bool TransportQualifications::permits(const RoutingSnapshot& state, const ConversationRef& thread,
                                      std::string_view message, std::string_view fingerprint,
                                      const Clock& clock) {
    if (!state.qualifications)
        return false;
    // Both ends of the window are included: a test dated at second 1000 permits its message from
    // 1000 to 1300. Permitting changes nothing, so the test stays pending for observed.
    return std::ranges::any_of(*state.qualifications, [&](const NativeTransportQualification& test) {
        return test.thread == thread && test.fingerprint == fingerprint && !test.observedTurn &&
               accountUnchanged(state, test) && test.message() == message &&
               clock.now().secondsSince(test.date) >= 0 &&
               clock.now().secondsSince(test.date) <= permitSeconds;
    });
}

std::optional<RoutingSnapshot> TransportQualifications::observed(const RoutingSnapshot& state, const Uuid& id,
                                                                 const CodexWorkState& chat,
                                                                 std::string_view fingerprint) {
    if (!state.qualifications)
        return std::nullopt;
    // The age of the test is not checked here, so a reply may confirm it after the delivery window
    // has closed.
    const auto test = std::ranges::find(*state.qualifications, id, &NativeTransportQualification::id);
    if (test == state.qualifications->end() || test->observedTurn || test->fingerprint != fingerprint ||
        test->thread != chat.thread.id || chat.phase != CodexWorkState::Phase::completed)
        return std::nullopt;
    if (!chat.finalResponse || text::trimmed(*chat.finalResponse) != test->nonce())
        return std::nullopt;
    const std::optional<std::string> turn = replyTurn(*test, chat);
    if (!turn)
        return std::nullopt;
    // Stricter than accountUnchanged: the account must be stored, since the fingerprint is about
    // to be written on it.
    const AccountContext* account = storedAccount(state, test->accountID);
    if (!account || test->accountBinding != account->binding() || !chat.thread.identity ||
        chat.thread.identity->accountID != account->nativeAccountID)
        return std::nullopt;

    // The iterator and pointer found so far refer to the old state, so both records are looked up
    // again in the copy. Those lookups cannot miss, because the copy holds the same records.
    RoutingSnapshot next = state;
    std::ranges::find(*next.qualifications, id, &NativeTransportQualification::id)->observedTurn = *turn;
    std::ranges::find(next.accounts, account->id, &AccountContext::id)->transportFingerprint =
        std::string(fingerprint);
    return next;
}

} // namespace corvane
