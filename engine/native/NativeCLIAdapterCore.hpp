#pragma once

// The state of a NativeCLIAdapter and the bodies of its operations, apart from the adapter
// object: every operation holds the core until it has ended, and so does every blocking call it
// hands to the file strand or the executor, so an adapter destroyed while an operation waits on
// git, the routing engine, a reader or a file frees nothing that the operation still uses. Used
// on the adapter's strand, apart from what never changes after construction.

#include "engine/native/NativeCLIAdapter.hpp"
#include "engine/native/NativeRunFiles.hpp"
#include "engine/native/NativeRunOutput.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/async/SerialGate.hpp"
#include "storage/OwnedSnapshotFile.hpp"

#include <map>
#include <stop_token>
#include <string>
#include <utility>

namespace corvane {

class NativeCLIAdapter::Core : public std::enable_shared_from_this<Core> {
public:
    Core(const Strand& strand, const asio::any_io_executor& blocking, AgentProduct product,
         std::shared_ptr<AccountRoutingEngine> routing, std::filesystem::path root, Checks checks,
         const EngineFacilities& facilities, QualificationTools qualification);

    // The bodies of the adapter's operations, on its strand but for capabilities(), which reads
    // only what never changes.
    asio::awaitable<std::vector<AccountContext>> accounts();
    asio::awaitable<NativeAgentCapabilities> capabilities(AccountContext account);
    asio::awaitable<WorkAllowance> refreshUsage(AccountContext account);
    asio::awaitable<std::vector<CodexWorkState>> sessions(AccountContext account);
    asio::awaitable<WorkTarget> createSession(AccountContext account, std::string workspace,
                                              AgentExecutionSurface surface, Uuid reservationID);
    asio::awaitable<CodexWorkState> observe(WorkTarget target, AccountContext account);
    asio::awaitable<WorkTarget> target(ConversationRef thread, AccountContext account);
    asio::awaitable<void> deliver(WorkTarget target, AccountContext account, std::string message, Uuid runID);
    asio::awaitable<bool> sourceStopped(WorkTarget target, AccountContext account);
    void setPaused(bool paused);
    asio::awaitable<AgentCapability> readiness(WorkTarget target, AccountContext account);
    asio::awaitable<WorkTarget> qualify(AccountContext account);
    asio::awaitable<void> reconcileQualifications();
    asio::awaitable<std::vector<NativeQualificationHold>> qualificationHolds();
    asio::awaitable<void> confirmStopped(NativeSessionReference reference, Uuid runID);
    asio::awaitable<std::vector<WorkReport>> pendingReports();
    asio::awaitable<void> acknowledge(WorkReport report);

    // Stops for good, as shutdown() and the adapter's destructor ask: no run starts any more, and
    // the git of a qualification in flight is stopped.
    void stop();

    std::string executablePath(const AccountContext& account) const;
    std::string executableFingerprint(const AccountContext& account) const;
    // What a run starts: executablePath() and the fingerprint of that very executable's build,
    // Codex's selection resolved once for both. Blocking; throws what those throw.
    std::pair<std::string, std::string> launchExecutable(const AccountContext& account) const;
    bool excludesAlternateBilling() const;

    std::int64_t gateRevision() const { return gateRevision_; }

    const AgentProduct product_;
    const std::filesystem::path root_;

private:
    // The turn of an operation that touches the adapter's files; the members that take one may
    // only be called by its holder.
    using FileTurn = SerialGate::Pass;

    // One run of the tool that deliver() or qualify() starts.
    struct LaunchRequest {
        WorkTarget target;
        AccountContext account;
        std::string message;
        Uuid runID;
        Date deadline;                    // of the admission
        std::optional<std::string> nonce; // of a qualification
        std::int64_t revision = 0;        // of the gate the run was admitted under
    };

    // What the files of a session's last run show, and the conversation id its output names.
    struct RunLook {
        CodexWorkState state;
        std::optional<std::string> conversationID;
    };

    // Runs a copy of a blocking call on the file strand, after every file call asked for before.
    // A call that uses the core holds it. Callers keep the call in a named variable: GCC destroys
    // a lambda written inside a co_await expression twice.
    template <class Call>
    auto onFiles(const Call& call) const {
        return runBlocking(files_, call);
    }
    // Runs a copy of a blocking call that does not touch the adapter's files on the executor.
    template <class Call>
    auto onExecutor(const Call& call) const {
        return runBlocking(executor_, call);
    }

    // Reads the executable: blocks.
    NativeAgentCapabilities capabilitiesNow(const AccountContext& account) const;
    using SessionMap = std::map<NativeSessionReference, NativeSessionRecord>;

    const NativeSessionRecord* stored(const NativeSessionReference& session) const;
    // The stored session whose reference the target's thread names, or nothing.
    const NativeSessionRecord* stored(const WorkTarget& target) const;
    asio::awaitable<std::optional<NativeRunRecord>> readRecord(Uuid runID) const;
    asio::awaitable<void> writeRecord(NativeRunRecord record) const;
    asio::awaitable<std::optional<NativeRunRecord>> lastRun(const NativeSessionRecord& session) const;
    // Writes the whole session map, then adopts it; a failure stops the adapter and keeps the map.
    asio::awaitable<void> saveSessions(const FileTurn& turn, SessionMap next);
    asio::awaitable<CodexWorkState> sessionState(const FileTurn& turn, NativeSessionRecord session);
    // The body of sessionState on the file strand; `now` dates a run first seen started.
    RunLook lookAtRun(const NativeSessionRecord& session, Date now);
    asio::awaitable<void> launch(const FileTurn& turn, LaunchRequest request);
    std::vector<std::string> arguments(const NativeSessionRecord& session, const std::string& message) const;
    asio::awaitable<std::optional<NativeQualificationHold>> qualificationHold(const FileTurn& turn,
                                                                              NativeSessionRecord session);
    // The session's last run when it is a qualification that completed with exactly its nonce.
    asio::awaitable<std::optional<NativeRunRecord>> completedQualification(const FileTurn& turn,
                                                                           NativeSessionRecord session);
    asio::awaitable<void> initialiseRepository(std::filesystem::path folder);
    asio::awaitable<std::optional<WorkReport>> readPendingReport(const FileTurn& turn, Uuid runID);

    asio::any_io_executor executor_; // the blocking work's and the children's
    std::shared_ptr<AccountRoutingEngine> routing_;
    Checks checks_;
    std::map<std::string, std::string> environment_;
    std::uint32_t owner_; // the user whose accounts' sessions the adapter runs
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<IdSource> ids_;
    QualificationTools qualification_;
    // The store and the output progress are touched on the file strand only, once constructed.
    OwnedSnapshotFile<std::vector<NativeSessionRecord>> store_;
    NativeRunFiles runs_;
    NativeRunOutput output_;
    Strand files_;
    SerialGate fileTurns_;
    SessionMap sessions_;
    bool paused_ = true;
    bool stopped_ = false;
    std::int64_t gateRevision_ = 0;
    // Requested by stop(): ends the git of a qualification in flight.
    std::stop_source stopping_;
};

} // namespace corvane
