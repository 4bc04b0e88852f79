// The adapter's construction, its session store and its gate (pause, shutdown).
#include "engine/native/NativeCLIAdapter.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/native/NativeCLIAdapterCore.hpp"
#include "networking/codex/ExecutableFingerprintCache.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"

#include <boost/asio/post.hpp>
#include <set>

namespace corvane {
namespace {

// Whether a stored session keeps the rules every session of this adapter follows.
bool isOwnedSession(const NativeSessionRecord& session, AgentProduct product, std::uint32_t owner) {
    // The thread must equal the conversation built from the record's own reference, so a record
    // whose target points at another conversation fails even when product, surface and account
    // agree.
    return session.reference.product == product && session.reference.surface == AgentExecutionSurface::cli &&
           session.target.thread == ConversationRef(session.reference) && session.account.owner == owner &&
           session.account.id == session.reference.accountID;
}

} // namespace

// One executor serves both roles here: the actor's strand is made over it and the blocking work
// runs on it too.
NativeCLIAdapter::NativeCLIAdapter(const asio::any_io_executor& executor, AgentProduct product,
                                   std::shared_ptr<AccountRoutingEngine> routing, std::filesystem::path root,
                                   Checks checks, const EngineFacilities& facilities,
                                   QualificationTools qualification)
    : NativeCLIAdapter(executor, executor, product, std::move(routing), std::move(root), std::move(checks),
                       facilities, std::move(qualification)) {}

// The Actor base is built before core_, which is why strand() can already be passed to the core.
NativeCLIAdapter::NativeCLIAdapter(const asio::any_io_executor& executor,
                                   const asio::any_io_executor& blocking, AgentProduct product,
                                   std::shared_ptr<AccountRoutingEngine> routing, std::filesystem::path root,
                                   Checks checks, const EngineFacilities& facilities,
                                   QualificationTools qualification)
    : Actor(executor)
    , core_(std::make_shared<Core>(strand(), blocking, product, std::move(routing), std::move(root),
                                   std::move(checks), facilities, std::move(qualification))) {}

NativeCLIAdapter::~NativeCLIAdapter() {
    // The operations in flight hold the core and end early once it is stopped; the last one to
    // end, or this handler when none is left, frees it.
    asio::post(strand(), [core = std::move(core_)] { core->stop(); });
}

// Read without going through the strand: the product, like the root below, is const in the core.
AgentProduct NativeCLIAdapter::product() const {
    return core_->product_;
}

const std::filesystem::path& NativeCLIAdapter::root() const {
    return core_->root_;
}

// Members are initialised in declaration order, and root_ comes before store_ and runs_, so both
// use the member and not the parameter it was moved from. The two strands differ: files_ is a new
// one over the blocking executor, while fileTurns_ works on the actor's strand.
NativeCLIAdapter::Core::Core(const Strand& strand, const asio::any_io_executor& blocking,
                             AgentProduct product, std::shared_ptr<AccountRoutingEngine> routing,
                             std::filesystem::path root, Checks checks, const EngineFacilities& facilities,
                             QualificationTools qualification)
    : product_(product)
    , root_(std::move(root))
    , executor_(blocking)
    , routing_(std::move(routing))
    , checks_(std::move(checks))
    , environment_(facilities.user.environment)
    , owner_(facilities.user.uid)
    , clock_(facilities.clock)
    , ids_(facilities.ids)
    , qualification_(std::move(qualification))
    , store_(root_ / "sessions.json")
    , runs_(root_)
    , output_(product)
    , files_(asio::make_strand(blocking))
    , fileTurns_(strand) {
    if (product != AgentProduct::codex && product != AgentProduct::claudeCode)
        throw Refusal::invalid("Not a supported native CLI product");
    if (!qualification_.fingerprints)
        qualification_.fingerprints = std::make_shared<ExecutableFingerprintCache>();
    // The read runs directly on the constructing thread, since no operation can use the store yet.
    // A store that yields no value counts as zero sessions.
    const std::vector<NativeSessionRecord> records =
        store_.read().value_or(std::vector<NativeSessionRecord>{});
    std::set<NativeSessionReference> references;
    // Duplicates need their own check because emplace below would silently keep the first record
    // and drop the second. With records A, B, A the third insert reports false and construction
    // fails.
    for (const NativeSessionRecord& record : records) {
        if (!references.insert(record.reference).second)
            throw Refusal::invalid("Native CLI ownership is invalid");
    }
    // One bad record fails the whole construction, so an adapter never runs with only part of its
    // stored sessions.
    for (const NativeSessionRecord& record : records) {
        if (!isOwnedSession(record, product_, owner_))
            throw Refusal::invalid("Native CLI ownership is invalid");
        sessions_.emplace(record.reference, record);
    }
}

// The caller passes the complete next map, not a change to it. The unnamed turn is not used in the
// body; it makes callers show that they hold the file gate, without which two saves could each
// start from the same old map and the later one would lose the earlier one's change.
asio::awaitable<void> NativeCLIAdapter::Core::saveSessions(const FileTurn& /*turn*/, SessionMap next) {
    std::vector<NativeSessionRecord> records;
    records.reserve(next.size());
    for (const auto& [reference, record] : next)
        records.push_back(record);
    // The closure owns its own list of records, so next stays whole for the assignment after the
    // write, and the file strand never reads sessions_.
    const auto write = [core = shared_from_this(), records = std::move(records)] {
        core->store_.write(records);
    };
    try {
        co_await onFiles(write);
    } catch (...) {
        stopped_ = true;
        throw;
    }
    // Reached only after the write succeeded, so memory never runs ahead of the disk.
    sessions_ = std::move(next);
}

// The pointer leads into sessions_ and does not survive saveSessions(), which replaces the whole
// map. Copy the record before waiting on anything that may save.
const NativeSessionRecord* NativeCLIAdapter::Core::stored(const NativeSessionReference& session) const {
    const auto found = sessions_.find(session);
    return found == sessions_.end() ? nullptr : &found->second;
}

// Null stands both for a thread that names no native session and for one that is not stored.
const NativeSessionRecord* NativeCLIAdapter::Core::stored(const WorkTarget& target) const {
    const std::optional<NativeSessionReference> session = target.thread.nativeSession();
    return session ? stored(*session) : nullptr;
}

asio::awaitable<std::optional<NativeRunRecord>> NativeCLIAdapter::Core::readRecord(Uuid runID) const {
    return onFiles([core = shared_from_this(), runID] { return core->runs_.readRecord(runID); });
}

asio::awaitable<void> NativeCLIAdapter::Core::writeRecord(NativeRunRecord record) const {
    return onFiles(
        [core = shared_from_this(), record = std::move(record)] { core->runs_.writeRecord(record); });
}

// Not a coroutine: the run id is copied out during the call, so the file strand does not touch the
// session reference. With runs r1, r2, r3 it reads r3; with no runs it still takes its place on
// the file strand and gives nothing.
asio::awaitable<std::optional<NativeRunRecord>>
NativeCLIAdapter::Core::lastRun(const NativeSessionRecord& session) const {
    std::optional<Uuid> runID;
    if (!session.runIDs.empty())
        runID = session.runIDs.back();
    return onFiles([core = shared_from_this(), runID]() -> std::optional<NativeRunRecord> {
        return runID ? core->runs_.readRecord(*runID) : std::nullopt;
    });
}

asio::awaitable<void> NativeCLIAdapter::setPaused(bool paused) {
    return onStrand([core = core_, paused]() -> asio::awaitable<void> {
        core->setPaused(paused);
        co_return;
    });
}

// Only a real change moves the revision. From paused at 0, setPaused(false) gives 1, a second
// setPaused(false) leaves 1, and setPaused(true) gives 2. A pause and resume in between thus
// restores the flag but not the revision, which is how a copy taken earlier is recognised as
// stale.
void NativeCLIAdapter::Core::setPaused(bool paused) {
    if (paused != paused_) {
        paused_ = paused;
        ++gateRevision_;
    }
}

asio::awaitable<void> NativeCLIAdapter::shutdown() {
    return onStrand([core = core_]() -> asio::awaitable<void> {
        core->stop();
        co_return;
    });
}

// Unlike setPaused(), this moves the revision even when already paused, so a copy taken before the
// stop no longer matches. A later setPaused(false) clears paused_ but leaves stopped_ set.
void NativeCLIAdapter::Core::stop() {
    stopped_ = true;
    paused_ = true;
    ++gateRevision_;
    stopping_.request_stop();
}

// Read on the strand, where the revision is also changed, so the read cannot race with a pause or
// a stop.
asio::awaitable<std::int64_t> NativeCLIAdapter::gateRevision() {
    return onStrand([core = core_]() -> asio::awaitable<std::int64_t> { co_return core->gateRevision(); });
}

} // namespace corvane
