#pragma once

#include "domain/agent/CodexWorkState.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/CodexDesktopPreparation.hpp"

#include <cstddef>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace corvane {

// The receipts of Codex desktop chat preparations, from the reservation until the staged
// conversation is known, kept as one owned snapshot file holding the list. At most one receipt
// is unfinished (not staged) at a time, a receipt's identity never changes, and the history is
// capped at maximumReceipts; receipts are never removed.
//
// Every operation reads the file afresh and writes it whole through OwnedSnapshotFile, whose
// errors are passed on unchanged: a file that cannot be read blocks every operation. Refusals are
// Refusal with the case given at each operation; a refusal leaves the file as it was.
class CodexDesktopPreparationStore {
public:
    static constexpr std::size_t maximumReceipts = 100;

    explicit CodexDesktopPreparationStore(std::filesystem::path path)
        : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    // The stored receipts; empty when there is no file.
    std::vector<CodexDesktopPreparation> read() const;

    // Adds the preparation and answers true, or answers false when a receipt with its id and
    // identity is already stored. Refused: the same id with another identity (account, home,
    // owner, executable, native account, workspace, fingerprint or app version), "Codex chat setup
    // identity changed" (invalid); an unfinished receipt, failed ones included, "Finish the
    // prepared test message in Codex before preparing another chat" (unavailable); a full history,
    // "Review the retained Codex setup history" (unavailable).
    bool reserve(const CodexDesktopPreparation& preparation) const;

    // Records when the receipt's chat was opened (a later call overwrites it), or why it failed.
    // Both act on the first receipt with the id; without one, "Codex setup receipt is missing"
    // (invalid).
    void opened(const Uuid& id, Date at) const;
    void failed(const Uuid& id, std::string issue) const;

    // Stages the receipt when exactly one candidate conversation is accepted by it
    // (CodexDesktopPreparation::accepts, natively stopped when `stopped` holds the candidate's
    // conversation id): its stagedConversationID becomes that conversation and its issue is
    // cleared. No candidate or several, an unknown id or a receipt already staged change nothing;
    // a receipt that disappears before the write is "Codex setup receipt is missing" (invalid).
    void reconcile(const Uuid& id, std::span<const CodexWorkState> candidates,
                   const std::set<std::string>& stopped, Date now) const;

private:
    void write(const std::vector<CodexDesktopPreparation>& receipts) const;

    std::filesystem::path path_;
};

} // namespace corvane
