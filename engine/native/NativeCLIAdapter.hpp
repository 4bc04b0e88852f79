#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/NativeQualificationHold.hpp"
#include "domain/routing/NativeRunRecord.hpp"
#include "domain/routing/NativeSessionRecord.hpp"
#include "domain/work/WorkReport.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/native/NativeSessionEvidence.hpp"
#include "engine/native/NativeUsageReader.hpp"
#include "networking/native/NativeAgentAdapter.hpp"
#include "platform/async/Actor.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class AccountRoutingEngine;
class ExecutableFingerprintCache;

// How a qualification prepares its repository: git, and how long it may take before it is
// stopped (SIGTERM, then SIGKILL after a second).
struct NativeQualificationTools {
    std::filesystem::path git = "/usr/bin/git";
    std::chrono::milliseconds gitTimeLimit = std::chrono::seconds(30);
    // The fingerprints of the executables that a qualification records and that later checks
    // compare, shared with every other reader that compares them; one of the adapter's own when
    // absent.
    std::shared_ptr<ExecutableFingerprintCache> fingerprints = nullptr;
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
//
// The actor's strand does no file work. The adapter's own files (run folders, run records,
// reports, output streams, "sessions.json") are read and written on a file strand of their own,
// in the order asked; other blocking reads (an executable's fingerprint, a workspace's path) run
// on the executor given at construction. The operations that touch the adapter's files take turns
// through a gate, in the order they arrive, so that each finds the files and the session map as
// the one before left them; meanwhile the strand answers pause, shutdown, the gate revision and
// the lookups of stored sessions.
//
// The adapter may be destroyed while operations are in flight: each holds the adapter's state
// until it has ended. Shutdown, and the adapter's end, stop the git of a qualification in flight.
class NativeCLIAdapter final : public Actor, public NativeAgentAdapter {
public:
    // What the adapter asks beyond its own files; a missing one behaves as the operations below
    // say.
    struct Checks {
        // The product's included usage.
        std::shared_ptr<NativeUsageReader> usage{};
        // Whether a session's chat has no other writer, and whether its run stopped at its source.
        std::shared_ptr<NativeSessionEvidence> evidence{};
    };

    using QualificationTools = NativeQualificationTools;

    static constexpr std::size_t maximumSessions = 200;
    static constexpr std::size_t maximumRuns = 100;
    // How long an allowance reading allows a start, counted from its observation.
    static constexpr double admissionSeconds = 60;

    // Loads "sessions.json" from `root` (nothing is created on disk). Throws Refusal
    // (invalid) "Not a supported native CLI product" for a product other than Codex and Claude
    // Code, "Native CLI ownership is invalid" for duplicate sessions or a session that breaks the
    // store's rules, and the store's own errors. The operations in flight hold `routing`;
    // `executor` must keep running while started children may end. The
    // tools run under the facilities' user environment, for sessions of accounts that user owns.
    NativeCLIAdapter(const asio::any_io_executor& executor, AgentProduct product,
                     std::shared_ptr<AccountRoutingEngine> routing, std::filesystem::path root, Checks checks,
                     const EngineFacilities& facilities, QualificationTools qualification = {});
    // The same with the adapter's strand over `executor` and its blocking work (the files, the
    // executable's reads, the children) on `blocking`, which must keep running while started
    // children may end.
    NativeCLIAdapter(const asio::any_io_executor& executor, const asio::any_io_executor& blocking,
                     AgentProduct product, std::shared_ptr<AccountRoutingEngine> routing,
                     std::filesystem::path root, Checks checks, const EngineFacilities& facilities,
                     QualificationTools qualification = {});

    // Stops as shutdown() does, on the strand and without waiting: an operation in flight, which
    // holds the adapter's state, ends early, and the git of a qualification in flight is stopped
    // and reaped. Started runs of the tool go on, as they do after a shutdown.
    ~NativeCLIAdapter();
    NativeCLIAdapter(const NativeCLIAdapter&) = delete;
    NativeCLIAdapter& operator=(const NativeCLIAdapter&) = delete;

    AgentProduct product() const override;
    const std::filesystem::path& root() const;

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
    asio::awaitable<WorkTarget> target(ConversationRef thread, AccountContext account) override;
    // Starts one run of the tool with the message, once the gate, capabilities, readiness, a fresh
    // allowance and the routing engine's admission allow it. Refusals are CodexQueueError.
    asio::awaitable<void> deliver(WorkTarget target, AccountContext account, std::string message,
                                  Uuid runID) override;
    asio::awaitable<bool> sourceStopped(WorkTarget target, AccountContext account) override;
    asio::awaitable<void> setPaused(bool paused) override;
    asio::awaitable<void> shutdown() override;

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
    asio::awaitable<void> confirmStopped(NativeSessionReference session, Uuid runID);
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
    // The fingerprint of the build of the account's tool, as its qualification records it:
    // ExecutableFingerprint::codex of Codex's selection (the installed CLI, not only its script),
    // the digest of Claude Code's executable. Blocking; throws what those throw.
    std::string executableFingerprint(const AccountContext& account) const;
    // False when one of the product's alternate-billing variables has a non-empty value in the
    // adapter's environment.
    bool excludesAlternateBilling() const;

private:
    // The adapter's state and the bodies of its operations, held by every operation until it ends
    // (NativeCLIAdapterCore.hpp).
    class Core;

    std::shared_ptr<Core> core_;
};

} // namespace corvane
