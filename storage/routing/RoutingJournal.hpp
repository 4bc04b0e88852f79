#pragma once

#include "domain/routing/RoutingSnapshot.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// The account routing engine's state: one RoutingSnapshot in a whole-file journal replaced on
// every save, as the record {"version":2,"owner":<owner>,"snapshot":<the snapshot>} (version 1
// files are read as well). The file, and the folder it is written in, must belong to the
// journal's owner. Every snapshot read and every snapshot about to be written must pass
// validate(), and every save first reads the current file, so a journal that cannot be read
// refuses all later writes until it is repaired by hand.
//
// Errors: refusals are Refusal (invalid) with their sentence; failures of the file
// system are SystemFileError fileWriteUnknown; a failure to create the folder is passed on as
// the platform's FileError; a file that does not decode gives the JSON reader's DecodingError.
//
// Every call does its own input and output. Besides its parameters the journal remembers only
// the bytes it last read and accepted or wrote itself: a save that finds exactly those bytes in
// the file skips decoding and validating them again, which is most of a save's cost besides the
// encoding. Any other content is decoded and validated as before.
class RoutingJournal {
public:
    static constexpr std::size_t maximumBytes = 16 * 1024 * 1024;

    RoutingJournal(std::filesystem::path path, std::uint32_t owner)
        : path_(std::move(path))
        , owner_(owner) {}

    const std::filesystem::path& path() const { return path_; }
    std::uint32_t owner() const { return owner_; }

    // The exact bytes of the journal as the account-policy migration found it, beside the
    // journal under its name with ".account-policy-v1.backup" added. Written once and never
    // replaced or removed by the program.
    std::filesystem::path accountPolicyBackup() const;

    // The stored snapshot, validated; the empty snapshot when there is no file. Refused: a file
    // that cannot be opened safely (a symbolic link, for one), "Cannot safely read account
    // journal"; one of another owner, not a regular file or over maximumBytes, "Invalid account
    // journal owner, type or size"; a record of another version or owner, "Unsupported account
    // journal version or owner"; and validate()'s refusal.
    RoutingSnapshot load() const;

    // Refuses with "Account or project identity/configuration is invalid or duplicated" a
    // snapshot whose accounts, projects or configuration break their limits, whose accounts or
    // projects share an id, whose accounts share a local binding, or that holds an account of
    // another owner or with a data root that is not in canonical form.
    void validate(const RoutingSnapshot& snapshot) const;

    // The snapshot after the one-time account-policy migration (see migratedAccountPolicy), which
    // is saved as well; a snapshot already migrated is returned as stored and nothing is written.
    // Before a stored journal is first migrated its bytes are kept in accountPolicyBackup(); a
    // backup already there must hold the same bytes, else "Account-policy backup differs; retain
    // both records for review". A policy version other than 1 is "Unsupported account-policy
    // migration; new work is held".
    RoutingSnapshot migrateAccountPolicy(const std::optional<std::string>& cursorAccountID) const;

    // Validates the snapshot, loads the current file (discarding it) and replaces the file with
    // a version 2 record of the snapshot, in one rename. Refused besides: a folder that is not a
    // real folder of the owner, "Invalid account journal directory"; a record over maximumBytes,
    // "Account journal exceeds 16 MiB".
    void save(const RoutingSnapshot& snapshot) const;

    // save() of a snapshot that has just passed validate(), without validating it again; for a
    // caller that validates first to tell a refused state from a failed store.
    void saveValidated(const RoutingSnapshot& snapshot) const;

private:
    std::optional<std::string> readJournalFile(const std::filesystem::path& path) const;
    RoutingSnapshot decode(const std::string& bytes) const;
    // decode(), remembering the bytes as accepted.
    RoutingSnapshot accept(std::string bytes) const;
    // Refuses, as load() would, a current file that cannot be read or is not a valid journal;
    // content the journal itself accepted or wrote last passes without being decoded.
    void requireLoadable() const;
    void keepPolicyBackup(const std::string& journal) const;

    std::filesystem::path path_;
    std::uint32_t owner_;
    // The file content last read and accepted, or last written, by this journal; a memo that
    // changes no result, so the const operations may keep it.
    mutable std::optional<std::string> accepted_;
};

} // namespace corvane
