#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/NativeQualificationHold.hpp"
#include "domain/routing/NativeRunRecord.hpp"
#include "domain/routing/NativeSessionRecord.hpp"
#include "domain/work/WorkReport.hpp"
#include "engine/native/NativeRunFiles.hpp"
#include "engine/native/NativeRunOutput.hpp"
#include "networking/native/NativeAgentAdapter.hpp"
#include "platform/async/Actor.hpp"
#include "storage/OwnedSnapshotFile.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class AccountRoutingEngine;
class Clock;

// How a qualification prepares its repository: git, and how long it may take before it is
// stopped (SIGTERM, then SIGKILL after a second).
struct NativeQualificationTools {
    std::filesystem::path git = "/usr/bin/git";
    std::chrono::milliseconds gitTimeLimit = std::chrono::seconds(30);
};

// The native adapter of an agent's own command-line tool, one instance for Codex and one for
// Claude Code. It owns native sessions, each a reservation of one account's tool for one
// workspace, kept in "sessions.json" under its root; every message to a session is one bounded
// run of the tool, whose intent ("runs/<run id>/launch.json") is on disk before the process
// exists, and whose state is read back from its output ("stdout.jsonl") and its process identity.
// Nothing is started twice: a run folder is made once per run id, and a run whose end is not
// proven blocks its session.
//
// An actor. It starts paused: sends are refused until setPaused(false). Every change of the pause
// flag, and shutdown, moves the gate revision, which a delivery copies first and compares again
// just before it starts a process. A failed write of "sessions.json" stops the adapter for good;
// reads keep working. Children are not awaited: they are reaped in the background on the
// executor given at construction, and their end is judged from their identity and output.
class NativeCLIAdapter final : public Actor, public NativeAgentAdapter {
public:
    // The included-usage reader of the product.
    using UsageReader = std::function<asio::awaitable<WorkAllowance>(AccountContext)>;
    // True when there is qualified evidence that no interactive writer owns the session's chat.
    using WriterCheck = std::function<asio::awaitable<bool>(NativeSessionRecord)>;
    // True when the session's run has stopped at its source.
    using SourceCheck = std::function<asio::awaitable<bool>(NativeSessionRecord, NativeRunRecord)>;

    // The three optional checks; a missing one behaves as the operations below say.
    struct Checks {
        UsageReader usage{};
        WriterCheck writerCheck{};
        SourceCheck sourceCheck{};
    };

    using QualificationTools = NativeQualificationTools;

    static constexpr std::size_t maximumSessions = 200;
    static constexpr std::size_t maximumRuns = 100;
    // How long an allowance reading allows a start, counted from its observation.
    static constexpr double admissionSeconds = 60;

    // Loads "sessions.json" from `root` (nothing is created on disk). Throws Refusal
    // (invalid) "Not a supported native CLI product" for a product other than Codex and Claude
    // Code, "Native CLI ownership is invalid" for duplicate sessions or a session that breaks the
    // store's rules, and the store's own errors. `routing` and `clock` must outlive the adapter;
    // `executor` must keep running while started children may end.
    NativeCLIAdapter(const asio::any_io_executor& executor, AgentProduct product,
                     AccountRoutingEngine& routing, std::filesystem::path root, Checks checks,
                     std::map<std::string, std::string> environment, const Clock& clock,
                     QualificationTools qualification = {});

    AgentProduct product() const override { return product_; }
    const std::filesystem::path& root() const { return root_; }

    // The routing engine's enabled accounts of the product that have the command-line surface.
    asio::awaitable<std::vector<AccountContext>> accounts() override;
    asio::awaitable<NativeAgentCapabilities> capabilities(AccountContext account) override;
    // Refuses (unavailable) without a usage reader, under alternate billing, and for an allowance
    // of another account ("Native CLI account changed"); the reader's failure passes through.
    asio::awaitable<WorkAllowance> refreshUsage(AccountContext account) override;
    // The work state of every session of the account's binding; the first failure fails the call.
    asio::awaitable<std::vector<CodexWorkState>> sessions(AccountContext account) override;
    asio::awaitable<WorkTarget> createSession(AccountContext account, std::string workspace,
                                              AgentExecutionSurface surface, Uuid reservationID) override;
    asio::awaitable<CodexWorkState> observe(WorkTarget target, AccountContext account) override;
    asio::awaitable<WorkTarget> target(std::string thread, AccountContext account) override;
    // Starts one run of the tool with the message, once the gate, capabilities, readiness, a fresh
    // allowance and the routing engine's admission allow it. Refusals are CodexQueueError.
    asio::awaitable<void> deliver(WorkTarget target, AccountContext account, std::string message,
                                  Uuid runID) override;
    asio::awaitable<bool> sourceStopped(WorkTarget target, AccountContext account) override;
    asio::awaitable<void> setPaused(bool paused) override;
    asio::awaitable<void> shutdown() override;

    // The stored target of the session under the thread text, or nothing.
    asio::awaitable<std::optional<WorkTarget>> storedTarget(std::string thread);
    // Whether a run may start on the session now: the delivery capability when it is unqualified,
    // otherwise the usage capability once resuming the session's conversation is known to be safe.
    asio::awaitable<AgentCapability> readiness(WorkTarget target, AccountContext account);
    asio::awaitable<std::int64_t> gateRevision();

    // Starts a qualification of the account: a session in a fresh git repository under
    // "qualifications/" and one run asking for an exact reply ("CORVANE-NATIVE-" and a new UUID).
    // The workspace given is not used. Refusals are Refusal (unavailable).
    asio::awaitable<WorkTarget> qualify(AccountContext account, std::string workspace);
    // Records, in the routing engine, the executable fingerprint of every qualification run that
    // completed with exactly its nonce from the same executable. The first failure ends the call.
    asio::awaitable<void> reconcileQualifications();

    // The qualification runs that block further qualifications: those that are their session's
    // last run, not confirmed stopped, and still running or without a proven end.
    asio::awaitable<std::vector<NativeQualificationHold>> qualificationHolds();
    // The owner's confirmation that the session's last run has stopped. Throws DataFault
    // (invalid) for an unknown session, a run that is not its last or has no record, and
    // Refusal (invalid) "The assigned native process is still running" while the
    // recorded process runs.
    asio::awaitable<void> confirmStopped(std::string thread, Uuid runID);
    // The reports of every run not yet taken over: a run's "pending-report.json" when it is the
    // run's own, else the report block of the final answer of its session's last run.
    asio::awaitable<std::vector<WorkReport>> pendingReports();
    // Records that the work queue took over the report, and removes the run's report file when it
    // holds that very report. Throws DataFault (invalid) for a run without a record or of
    // another session.
    asio::awaitable<void> acknowledge(WorkReport report);

    // The executable that runs the account's tool: Claude Code's as stored; Codex's as the Codex
    // connection setup resolves it (its CodexConnectionIssue passes through).
    std::string executablePath(const AccountContext& account) const;
    // False when one of the product's alternate-billing variables has a non-empty value in the
    // adapter's environment.
    bool excludesAlternateBilling() const;

private:
    // The synchronous bodies, run on the strand without suspension.
    NativeAgentCapabilities capabilitiesNow(const AccountContext& account) const;
    const NativeSessionRecord* stored(const std::string& thread) const;
    std::optional<NativeRunRecord> lastRun(const NativeSessionRecord& session) const;
    // Writes the whole session map, then adopts it; a failure stops the adapter and keeps the map.
    void saveSessions(std::map<std::string, NativeSessionRecord> next);
    CodexWorkState sessionState(const NativeSessionRecord& session);
    void launch(const WorkTarget& target, const AccountContext& account, const std::string& message,
                const Uuid& runID, Date deadline, const std::optional<std::string>& nonce);
    std::vector<std::string> arguments(const NativeSessionRecord& session, const std::string& message) const;
    std::optional<NativeQualificationHold> qualificationHold(const NativeSessionRecord& session);
    asio::awaitable<void> initialiseRepository(std::filesystem::path folder);
    std::optional<WorkReport> readPendingReport(const Uuid& runID);

    asio::any_io_executor executor_;
    AgentProduct product_;
    AccountRoutingEngine* routing_;
    std::filesystem::path root_;
    Checks checks_;
    std::map<std::string, std::string> environment_;
    const Clock* clock_;
    QualificationTools qualification_;
    OwnedSnapshotFile<std::vector<NativeSessionRecord>> store_;
    NativeRunFiles runs_;
    NativeRunOutput output_;
    std::map<std::string, NativeSessionRecord> sessions_; // by reference key
    bool paused_ = true;
    bool stopped_ = false;
    std::int64_t gateRevision_ = 0;
};

} // namespace corvane
