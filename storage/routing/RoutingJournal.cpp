/*
 * Reads, checks and replaces the routing state as one JSON record. Bytes from disk pass
 * readJournalFile(), decode() and validate() before accept() remembers them in accepted_. A save
 * runs the other way: it validates the snapshot, makes sure the file on disk still loads, encodes,
 * writes, and only then remembers the new bytes. The migration joins both paths and keeps its
 * backup between the read and the save. The const methods change accepted_ without a lock, so
 * threads sharing one journal object must take turns.
 */
#include "storage/routing/RoutingJournal.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "storage/OwnedRead.hpp"
#include "storage/SystemFileError.hpp"
#include "storage/routing/AccountPolicyMigration.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <sys/stat.h>
#include <type_traits>

namespace corvane {
namespace {

using platform::FileError;

// Used for both the record written and the upper version decode() takes, so raising it alone would
// make decode() refuse version 2 files.
constexpr std::int64_t writtenVersion = 2;

// The file's whole content.
struct JournalRecord {
    std::int64_t version = writtenVersion;
    std::uint32_t owner = 0;
    RoutingSnapshot snapshot;
};
BOOST_DESCRIBE_STRUCT(JournalRecord, (), (version, owner, snapshot))

Refusal refusal(const char* sentence) {
    return Refusal::invalid(sentence);
}

// Limits of validate(); lengths are bytes of UTF-8.
constexpr std::size_t maximumAccounts = 256;
constexpr std::size_t maximumProjects = 50;
constexpr std::size_t maximumNameBytes = 256;
constexpr std::size_t maximumNativeAccountIDBytes = 1024;
constexpr std::size_t maximumBillingScopeBytes = 2048;
constexpr std::size_t maximumPathBytes = 4096;
constexpr std::size_t maximumCaps = 16;
constexpr std::size_t maximumAutomaticEntries = 20;
constexpr std::size_t maximumAutomaticEntryBytes = 1024;

bool isTaskLimit(std::int64_t tasks) {
    return tasks >= 1 && tasks <= 8;
}

bool hasBytes(const std::string& text, std::size_t minimum, std::size_t maximum) {
    return text.size() >= minimum && text.size() <= maximum;
}

// An absolute path that canonicalisation leaves as it is: no "." or "..", no repeated or
// trailing separator, and no symbolic link on the way.
bool isCanonicalAbsolutePath(const std::string& path) {
    return path.starts_with('/') && platform::canonicalPath(path) == path;
}

// An insertion into the set fails for a key already seen, which ends the search; with the keys a,
// b, a the third record gives false. An empty list is distinct.
template <class Records, class Key>
bool hasDistinct(const Records& records, Key key) {
    std::set<std::invoke_result_t<Key, const typename Records::value_type&>> seen;
    return std::ranges::all_of(records, [&](const auto& record) { return seen.insert(key(record)).second; });
}

// A cap may leave out its duration, but one that is given must be above zero. Two caps with the
// same id() make the budget invalid, and a budget without caps is valid.
bool isValidBudget(const AccountBudget& budget) {
    return budget.caps.size() <= maximumCaps &&
           std::ranges::all_of(budget.caps,
                               [](const AllowanceCap& cap) {
                                   return AllowanceCap::isValidPercent(cap.percent) &&
                                          (!cap.durationMinutes || *cap.durationMinutes > 0);
                               }) &&
           hasDistinct(budget.caps, [](const AllowanceCap& cap) { return cap.id(); });
}

// The zero minimum for the data root and the executable allows no empty path, since both must also
// start with a slash. The executable, unlike the data root, need not be canonical, so it may be
// reached through a symbolic link. An organization scope needs a non-empty organization id; other
// scopes may lack one.
bool isValidAccount(const AccountContext& account, std::uint32_t owner) {
    return account.owner == owner && hasBytes(account.name, 0, maximumNameBytes) &&
           hasBytes(account.nativeAccountID, 1, maximumNativeAccountIDBytes) &&
           hasBytes(account.billingScope, 1, maximumBillingScopeBytes) &&
           hasBytes(account.dataRoot, 0, maximumPathBytes) && isCanonicalAbsolutePath(account.dataRoot) &&
           hasBytes(account.executable, 0, maximumPathBytes) && account.executable.starts_with('/') &&
           isTaskLimit(account.maximumConcurrentTasks) && isValidBudget(account.budget) &&
           (account.scope != AccountScope::organization ||
            (account.organizationID && !account.organizationID->empty()));
}

// A missing list and an empty one both pass. A list of 21 entries fails, as does one holding an
// empty entry or an entry of 1025 bytes.
bool isValidEntryList(const std::optional<std::vector<std::string>>& entries) {
    return !entries || (entries->size() <= maximumAutomaticEntries &&
                        std::ranges::all_of(*entries, [](const std::string& entry) {
                            return hasBytes(entry, 1, maximumAutomaticEntryBytes);
                        }));
}

bool isValidProject(const ProjectRoutingPolicy& project) {
    return hasBytes(project.workspace, 0, maximumPathBytes) && isCanonicalAbsolutePath(project.workspace) &&
           hasBytes(project.name, 0, maximumNameBytes) && isValidEntryList(project.automaticAcceptance) &&
           isValidEntryList(project.automaticChecks);
}

bool isValidConfiguration(const RoutingConfiguration& configuration) {
    // The comparison with zero would let positive infinity through, so finiteness is tested as
    // well.
    return isTaskLimit(configuration.maximumConcurrentTasks) &&
           std::isfinite(configuration.resetHorizonSeconds) && configuration.resetHorizonSeconds > 0;
}

} // namespace

std::filesystem::path RoutingJournal::accountPolicyBackup() const {
    std::filesystem::path backup = path_;
    // Appends to the file name itself, where the / operator would name a child:
    // account-routing-v1.json becomes account-routing-v1.json.account-policy-v1.backup in the same
    // folder.
    backup += ".account-policy-v1.backup";
    return backup;
}

// Gives no value when the file is absent, which callers treat as a first start and not as an
// error. The migration's backup is read through here too, so it meets the same owner and size
// rules as the journal.
std::optional<std::string> RoutingJournal::readJournalFile(const std::filesystem::path& path) const {
    try {
        return readOwnedFileIfPresent(path, maximumBytes, owner_);
    } catch (const FileError& error) {
        if (error.reason() == FileError::Reason::symbolicLink || error.reason() == FileError::Reason::io)
            throw refusal("Cannot safely read account journal");
        throw refusal("Invalid account journal owner, type or size");
    }
}

RoutingSnapshot RoutingJournal::decode(const std::string& bytes) const {
    JournalRecord record = json::decodeText<JournalRecord>(bytes);
    // Both versions decode into the same record type. The owner written in the record is compared
    // besides the file's own owner, so a journal copied from another user is refused even when the
    // copy belongs to this one.
    if ((record.version != 1 && record.version != writtenVersion) || record.owner != owner_)
        throw refusal("Unsupported account journal version or owner");
    validate(record.snapshot);
    return std::move(record.snapshot);
}

RoutingSnapshot RoutingJournal::accept(std::string bytes) const {
    // Decoding comes first because it throws on bad content; accepted_ then keeps its earlier
    // value, and bytes that failed are never remembered as good.
    RoutingSnapshot snapshot = decode(bytes);
    accepted_ = std::move(bytes);
    return snapshot;
}

RoutingSnapshot RoutingJournal::load() const {
    std::optional<std::string> bytes = readJournalFile(path_);
    return bytes ? accept(std::move(*bytes)) : RoutingSnapshot{};
}

void RoutingJournal::requireLoadable() const {
    std::optional<std::string> bytes = readJournalFile(path_);
    // With nothing remembered yet, accepted_ is empty and differs from any bytes read, so the
    // first check decodes the file. An absent file passes, which lets a save create the journal.
    if (bytes && bytes != accepted_)
        (void)accept(std::move(*bytes));
}

// The size limits come first, so an oversized list is refused before its records are compared. An
// empty snapshot passes these list checks, but its configuration is still tested.
void RoutingJournal::validate(const RoutingSnapshot& snapshot) const {
    const bool valid =
        snapshot.accounts.size() <= maximumAccounts && snapshot.projects.size() <= maximumProjects &&
        hasDistinct(snapshot.accounts, [](const AccountContext& account) { return account.id; }) &&
        hasDistinct(snapshot.accounts, [](const AccountContext& account) { return account.binding(); }) &&
        hasDistinct(snapshot.projects, [](const ProjectRoutingPolicy& project) { return project.id; }) &&
        std::ranges::all_of(snapshot.accounts,
                            [&](const AccountContext& account) { return isValidAccount(account, owner_); }) &&
        isValidConfiguration(snapshot.configuration) &&
        std::ranges::all_of(snapshot.projects, isValidProject);
    if (!valid)
        throw refusal("Account or project identity/configuration is invalid or duplicated");
}

RoutingSnapshot
RoutingJournal::migrateAccountPolicy(const std::optional<std::string>& cursorAccountID) const {
    // One read serves the migration and its backup, so the backup holds exactly the bytes that
    // were migrated.
    const std::optional<std::string> stored = readJournalFile(path_);
    RoutingSnapshot snapshot = stored ? accept(*stored) : RoutingSnapshot{};
    // A missing version means the migration has not run. Version 1 returns early, which makes a
    // repeated call harmless, and other versions stop here before anything is written.
    if (const auto version = snapshot.accountPolicyVersion) {
        if (*version == 1)
            return snapshot;
        throw refusal("Unsupported account-policy migration; new work is held");
    }
    // The backup must be on disk before save() replaces the only other copy. If the migration then
    // throws for want of a Cursor choice, the backup stays, and a retry on an unchanged journal
    // finds equal bytes and goes on.
    if (stored)
        keepPolicyBackup(*stored);
    RoutingSnapshot migrated = migratedAccountPolicy(std::move(snapshot), cursorAccountID);
    save(migrated);
    return migrated;
}

void RoutingJournal::keepPolicyBackup(const std::string& journal) const {
    const std::filesystem::path backup = accountPolicyBackup();
    if (const std::optional<std::string> kept = readJournalFile(backup)) {
        // An equal backup is left over from an earlier attempt and is reused. A different one
        // belongs to another state of the journal, so neither is overwritten.
        if (*kept != journal)
            throw refusal("Account-policy backup differs; retain both records for review");
        return;
    }
    try {
        // The backup only ever appears complete, and never replaces anything at its name.
        platform::publishNewOwnedFile(backup, journal, {.mode = 0600});
    } catch (const FileError& error) {
        throw SystemFileError::withCause(FileErrorCode::fileWriteUnknown, error.what(), backup);
    }
}

void RoutingJournal::save(const RoutingSnapshot& snapshot) const {
    validate(snapshot);
    saveValidated(snapshot);
}

void RoutingJournal::saveValidated(const RoutingSnapshot& snapshot) const {
    // Whatever the current file cannot be loaded as refuses the save as well.
    requireLoadable();
    const std::filesystem::path folder = path_.parent_path();
    platform::createMissingDirectories(folder);
    struct stat status {};
    // lstat does not follow a link in the last part of the path, so a folder that is itself a
    // symbolic link fails the directory test even if its target is a folder of the owner.
    if (::lstat(folder.c_str(), &status) != 0 || status.st_uid != owner_ || !S_ISDIR(status.st_mode))
        throw refusal("Invalid account journal directory");
    // Always written as version 2, so the first save after reading a version 1 file upgrades it.
    std::string bytes = json::encodeText(JournalRecord{writtenVersion, owner_, snapshot});
    // load() refuses files above the same limit, so a larger record would lock the journal against
    // later loads and saves.
    if (bytes.size() > maximumBytes)
        throw refusal("Account journal exceeds 16 MiB");
    try {
        // A link to nothing left at the path (load() refused any other) is replaced itself;
        // nothing is written through it.
        platform::writeOwnedFileAtomically(
            path_, bytes,
            {.mode = 0600, .maximumSize = maximumBytes, .owner = owner_, .replacesSymbolicLink = true});
    } catch (const FileError& error) {
        throw SystemFileError::withCause(FileErrorCode::fileWriteUnknown, error.what(), path_);
    }
    // Reached only after the write succeeded. Had it failed, the old memo would remain, and the
    // next save would compare the file with that or decode it.
    accepted_ = std::move(bytes);
}

} // namespace corvane
