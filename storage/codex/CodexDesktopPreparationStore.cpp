/*
 * Keeps the Codex setup receipts as one list in a snapshot file and moves them through their
 * steps. reserve() appends a receipt, opened() and failed() record a time or an issue on it, and
 * reconcile() ties it to a conversation by setting stagedConversationID. Each change loads the
 * whole list, edits it in memory and writes it all back. While a stored receipt has no
 * stagedConversationID, reserve() accepts no new id.
 */
#include "storage/codex/CodexDesktopPreparationStore.hpp"

#include "domain/core/Refusal.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"

#include <algorithm>
#include <tuple>

namespace corvane {
namespace {

using Receipts = std::vector<CodexDesktopPreparation>;

// The fields that must never change for a receipt's id, in the order they are compared.
auto identityOf(const CodexDesktopPreparation& receipt) {
    // The tuple holds references into the receipt and must not outlive it; reserve() compares two
    // of them without copying a field.
    return std::tie(receipt.accountID, receipt.home, receipt.owner, receipt.executable,
                    receipt.nativeAccountID, receipt.workspace, receipt.fingerprint, receipt.appVersion);
}

Receipts::iterator firstWithID(Receipts& receipts, const Uuid& id) {
    return std::ranges::find(receipts, id, &CodexDesktopPreparation::id);
}

Refusal missingReceipt() {
    return Refusal::invalid("Codex setup receipt is missing");
}

// The conversation id of the candidate's target, the key under which `stopped` lists it.
std::string conversationKey(const CodexWorkState& candidate) {
    const auto& identity = candidate.thread.identity;
    // Without an identity the key is empty; reconcile() stages no such candidate, even an accepted
    // one.
    return identity ? identity->conversationID : std::string();
}

} // namespace

Receipts CodexDesktopPreparationStore::read() const {
    return OwnedSnapshotFile<Receipts>(path_).read().value_or(Receipts{});
}

void CodexDesktopPreparationStore::write(const Receipts& receipts) const {
    OwnedSnapshotFile<Receipts>(path_).write(receipts);
}

bool CodexDesktopPreparationStore::reserve(const CodexDesktopPreparation& preparation) const {
    Receipts receipts = read();
    // The id is looked up before the other checks, so repeating a reservation with the same
    // identity returns false even when that receipt is still unstaged or the list is full.
    if (const auto stored = firstWithID(receipts, preparation.id); stored != receipts.end()) {
        if (identityOf(*stored) != identityOf(preparation))
            throw Refusal::invalid("Codex chat setup identity changed");
        return false;
    }
    if (std::ranges::any_of(receipts, [](const auto& receipt) { return !receipt.stagedConversationID; })) {
        throw Refusal::unavailable("Finish the prepared test message in Codex before preparing another chat");
    }
    // No old receipt is dropped to make room: a full list refuses the new id.
    if (receipts.size() >= maximumReceipts)
        throw Refusal::unavailable("Review the retained Codex setup history");
    receipts.push_back(preparation);
    write(receipts);
    return true;
}

void CodexDesktopPreparationStore::opened(const Uuid& id, Date at) const {
    Receipts receipts = read();
    const auto receipt = firstWithID(receipts, id);
    if (receipt == receipts.end())
        throw missingReceipt();
    receipt->openedAt = at;
    write(receipts);
}

// An issue does not release an unstaged receipt: it goes on blocking new ids in reserve() until
// reconcile() stages it.
void CodexDesktopPreparationStore::failed(const Uuid& id, std::string issue) const {
    Receipts receipts = read();
    const auto receipt = firstWithID(receipts, id);
    if (receipt == receipts.end())
        throw missingReceipt();
    receipt->issue = std::move(issue);
    write(receipts);
}

void CodexDesktopPreparationStore::reconcile(const Uuid& id, std::span<const CodexWorkState> candidates,
                                             const std::set<std::string>& stopped, Date now) const {
    const Receipts first = read();
    const auto receipt = std::ranges::find(first, id, &CodexDesktopPreparation::id);
    // An unknown or already staged id ends quietly here, while one that is gone by the second read
    // throws.
    if (receipt == first.end() || receipt->stagedConversationID)
        return;
    const CodexWorkState* accepted = nullptr;
    for (const CodexWorkState& candidate : candidates) {
        if (!receipt->accepts(candidate, stopped.contains(conversationKey(candidate)), now))
            continue;
        // A second match makes the choice ambiguous, so nothing is written.
        if (accepted != nullptr)
            return; // several: left for a later call
        accepted = &candidate;
    }
    if (accepted == nullptr || !accepted->thread.identity)
        return;

    // The file is read again so the write starts from what is stored now.
    Receipts receipts = read();
    const auto stored = firstWithID(receipts, id);
    if (stored == receipts.end())
        throw missingReceipt();
    if (stored->stagedConversationID)
        return; // staged meanwhile: a staged receipt is never changed
    stored->stagedConversationID = accepted->thread.identity->conversationID;
    stored->issue.reset();
    write(receipts);
}

} // namespace corvane
