// The adapter's runs: delivery, the launch of one run and the state read back from its files.
#include "domain/core/Clock.hpp"
#include "domain/core/DataFault.hpp"
#include "engine/native/NativeCLIAdapter.hpp"
#include "engine/native/NativeCLIAdapterCore.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/ChildProcessError.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>
#include <utility>

namespace corvane {
namespace {

// Starts the tool as a process of its own for one message and later works out from files what
// became of it. deliver checks capability, readiness and usage, then enters launch, which
// qualifications use too. launch leaves a run record, lists the run in its session, opens the
// output files and starts the process. sessionState goes the other way: lookAtRun reads the last
// run's record and output off the strand, and a conversation id found there is saved for the next
// run to resume. Both need the caller's file turn, because they save sessions.
constexpr std::string_view gateRefusal = "Native CLI delivery is paused or unqualified";

// Whether the process recorded for a run is still that very process.
bool stillRuns(const NativeRunRecord& run) {
    // Without both values the process cannot be told apart from a later one with the same number,
    // so it does not count as running.
    if (!run.processID || !run.processKey)
        return false;
    const auto identity = lookupCursorProcess(*run.processID);
    return identity && identity->key() == *run.processKey;
}

} // namespace

asio::awaitable<void> NativeCLIAdapter::deliver(WorkTarget target, AccountContext account,
                                                std::string message, Uuid runID) {
    return onStrand([core = core_, target = std::move(target), account = std::move(account),
                     message = std::move(message), runID]() mutable {
        return core->deliver(std::move(target), std::move(account), std::move(message), runID);
    });
}

// The checks in this method come before launch writes anything, so a delivery refused by them
// leaves no run behind and its run id is still unused.
asio::awaitable<void> NativeCLIAdapter::Core::deliver(WorkTarget target, AccountContext account,
                                                      std::string message, Uuid runID) {
    // Taken before the first suspension and compared twice, below and in launch, so a gate that
    // was closed and reopened in between still stops the delivery.
    const std::int64_t revision = gateRevision_;
    const NativeAgentCapabilities offered = co_await capabilities(account);
    if (paused_ || stopped_ || !offered.delivery.qualified)
        throw CodexQueueError::couldNotRun(std::string(gateRefusal));
    // capabilities speaks for the account; this asks about the one session, which may have a
    // conversation that someone else is writing to.
    const AgentCapability ready = co_await readiness(target, account);
    if (!ready.qualified)
        throw CodexQueueError::couldNotRun(ready.reason);
    const WorkAllowance allowance = co_await refreshUsage(account);
    co_await routing_->admission(account.id, allowance);
    // No nonce marks an ordinary run, which the qualification methods then pass over. The deadline
    // counts from the observed usage, so waiting for the turn uses up part of it.
    LaunchRequest request{.target = target,
                          .account = account,
                          .message = message,
                          .runID = runID,
                          .deadline = allowance.observedAt.advanced(admissionSeconds),
                          .nonce = std::nullopt,
                          .revision = revision};
    const FileTurn turn = co_await fileTurns_.enter();
    // The launch checks the gate again just before the process starts, so the gate read at the
    // start is the one the run starts under.
    if (paused_ || stopped_ || gateRevision_ != revision)
        throw CodexQueueError::couldNotRun("Native CLI dispatch gate closed");
    co_await launch(turn, std::move(request));
}

// Builds the command line for a new or a resumed conversation. With conversation c1 and message m,
// Claude Code gets "--print --verbose --output-format stream-json --resume c1 -- m", and Codex
// gets "exec resume c1", its options, then "-- m". Without a conversation id the resume words are
// left out.
std::vector<std::string> NativeCLIAdapter::Core::arguments(const NativeSessionRecord& session,
                                                           const std::string& message) const {
    std::vector<std::string> arguments;
    if (product_ == AgentProduct::claudeCode) {
        arguments = {"--print", "--verbose", "--output-format", "stream-json"};
        if (session.nativeConversationID)
            arguments.insert(arguments.end(), {"--resume", *session.nativeConversationID});
    } else {
        arguments = {"exec"};
        // resume is a subcommand of exec, so it stands right after it, before the options.
        if (session.nativeConversationID)
            arguments.insert(arguments.end(), {"resume", *session.nativeConversationID});
        // Values given with -c override the configuration in the account's folder for this run, so
        // login method and provider are these whatever that file says.
        arguments.insert(arguments.end(), {"--json", "-c", R"(forced_login_method="chatgpt")", "-c",
                                           R"(model_provider="openai")"});
    }
    // The message is one argument after "--", so that a message beginning with "-" is never read
    // as an option of the tool.
    arguments.insert(arguments.end(), {"--", message});
    return arguments;
}

// Starts one run and returns once its process is recorded, not when it ends. couldNotRun is thrown
// where no process was started. rejected is thrown where the run id was already used, or where the
// process did start but cannot be identified later; such a message must not be sent again.
asio::awaitable<void> NativeCLIAdapter::Core::launch(const FileTurn& turn, LaunchRequest request) {
    const WorkTarget& target = request.target;
    const AccountContext& account = request.account;
    const Uuid& runID = request.runID;
    const NativeSessionRecord* session = stored(target);
    if (!session || session->account.binding() != account.binding() || session->target != target ||
        session->runIDs.size() >= maximumRuns || !excludesAlternateBilling())
        throw CodexQueueError::couldNotRun("Native CLI ownership changed");
    // A copy, because sessionState may replace the map and the pointer would then dangle.
    const NativeSessionRecord before = *session;
    const CodexWorkState previous = co_await sessionState(turn, before);
    // One process at a time per session. An unknown run blocks as well, since it may have had its
    // message; it stays so until the output shows an end or the owner confirms the stop. Idle
    // passes, which covers a session without runs and a last run proven unsent.
    if (previous.phase == CodexWorkState::Phase::running || previous.phase == CodexWorkState::Phase::unknown)
        throw CodexQueueError::couldNotRun("Reconcile the previous native process first");
    // sessionState may have stored a conversation id learnt from the previous run.
    const NativeSessionRecord current = sessions_.at(before.reference);

    // Path and fingerprint come from one call, so the record names the fingerprint that belongs to
    // the program started below.
    const auto resolve = [core = shared_from_this(), account] { return core->launchExecutable(account); };
    const auto [executable, fingerprint] = co_await onExecutor(resolve);

    // Written before the process exists and so without its number and key. If the work breaks off
    // after this, lookAtRun finds neither and reports the run as unknown, not as unsent.
    NativeRunRecord record{.runID = runID,
                           .session = current,
                           .message = request.message,
                           .date = clock_->now(),
                           .qualificationNonce = request.nonce,
                           .executableFingerprint = fingerprint};
    const auto writeIntent = [core = shared_from_this(), record] {
        platform::createMissingDirectories(core->runs_.runs());
        // The one guard against a second run of the run id, across processes too: never look
        // for the folder first.
        if (::mkdir(core->runs_.folder(record.runID).c_str(), S_IRWXU) != 0)
            throw CodexQueueError::rejected("Native run intent already exists; never replay");
        core->runs_.writeRecord(record);
    };
    co_await onFiles(writeIntent);
    auto next = sessions_;
    // The record is on disk before the session lists the run. The other way round, a break between
    // the two could leave a listed run without a record, and lookAtRun throws on that.
    next.at(current.reference).runIDs.push_back(runID);
    co_await saveSessions(turn, std::move(next));

    const auto createOutputs = [core = shared_from_this(), runID] {
        platform::FileDescriptor created = NativeRunFiles::createOwned(core->runs_.output(runID));
        return std::pair(std::move(created), NativeRunFiles::createOwned(core->runs_.errorOutput(runID)));
    };
    auto [output, errorOutput] = co_await onFiles(createOutputs);
    // The output goes to files, not pipes, so the tool can write on after this call has returned,
    // and the result can be read at any later time. The null device as input keeps it from waiting
    // for someone to type.
    platform::ChildProcessOptions options{
        .program = executable,
        .arguments = arguments(current, request.message),
        .environment = environment_,
        .workingDirectory = target.workspace,
        .input = platform::ChildStream::NullDevice{},
        .output = platform::ChildStream::File{std::move(output)},
        .errorOutput = platform::ChildStream::File{std::move(errorOutput)},
    };
    // Set last, so it replaces a value for the same variable that the copied environment may hold.
    options.environment[product_ == AgentProduct::claudeCode ? "CLAUDE_CONFIG_DIR" : "CODEX_HOME"] =
        account.dataRoot;

    // From here on nothing suspends until the process has started: the gate read now is the one
    // it starts under.
    if (paused_ || stopped_ || gateRevision_ != request.revision || clock_->now() > request.deadline) {
        // Makes lookAtRun report the session as idle, so it can take another message. The run id
        // itself stays used, because its folder exists.
        record.provenUnsent = true;
        co_await writeRecord(record);
        throw CodexQueueError::couldNotRun("Native admission expired before launch");
    }
    // The optional carries the result out of the try block: co_await is not allowed in a handler,
    // so the handlers only leave it empty and the record is written afterwards.
    std::optional<platform::ChildProcess> child;
    try {
        child.emplace(platform::ChildProcess::start(executor_, std::move(options)));
    } catch (const platform::ChildProcessError&) {
        child.reset();
    } catch (const std::invalid_argument&) {
        child.reset();
    }
    if (!child) {
        record.provenUnsent = true;
        co_await writeRecord(record);
        throw CodexQueueError::couldNotRun("Native CLI did not launch");
    }
    // The child outlives this call and is reaped in the background once it ends; its identity is
    // the one its launch read, before anything could reap it, so a run that ended at once keeps it.
    child->release();
    record.processID = child->pid();
    // The key joins the process number with its start time, which is what lets stillRuns and
    // confirmStopped tell this process from a later one with the same number.
    if (const auto started = child->startTime())
        record.processKey = cursorProcessIdentity(child->pid(), *started).key();
    co_await writeRecord(record);
    // The process has been started, so this is no couldNotRun. The record is saved first, with the
    // number but no key, and lookAtRun then reports the run as unknown.
    if (!record.processKey)
        throw CodexQueueError::rejected("Native process identity was not captured");
}

// Gives the state of the session's last run and keeps a conversation id learnt on the way. Callers
// must not hold pointers or iterators into sessions_ across it, because the save puts a new map in
// place.
asio::awaitable<CodexWorkState> NativeCLIAdapter::Core::sessionState(const FileTurn& turn,
                                                                     NativeSessionRecord session) {
    // The work runs off the strand, so it gets its own copy of the session and a time read here,
    // and touches no session map.
    const auto look = [core = shared_from_this(), session, now = clock_->now()] {
        return core->lookAtRun(session, now);
    };
    RunLook seen = co_await onFiles(look);
    if (seen.conversationID) {
        const auto storedSession = sessions_.find(session.reference);
        // An id that is already stored is kept; only a session without one is filled in.
        if (storedSession == sessions_.end() || !storedSession->second.nativeConversationID) {
            auto next = sessions_;
            if (const auto found = next.find(session.reference); found != next.end())
                found->second.nativeConversationID = seen.conversationID;
            co_await saveSessions(turn, std::move(next));
        }
    }
    co_return std::move(seen.state);
}

// Works out the phase from the record first and the output second, and returns as soon as the
// record settles it. No runs or a run proven unsent is idle, and a confirmed stop is interrupted.
// Otherwise a live process is running, a finished one takes the end its output names, and one that
// is gone without an end stays unknown.
NativeCLIAdapter::Core::RunLook NativeCLIAdapter::Core::lookAtRun(const NativeSessionRecord& session,
                                                                  Date now) {
    CodexThreadState thread{.id = ConversationRef(session.reference)};
    thread.name = session.target.name;
    thread.workspace = session.target.workspace;
    thread.product = product_;
    RunLook look{.state = CodexWorkState{.thread = std::move(thread),
                                         .workspace = session.target.workspace,
                                         .phase = CodexWorkState::Phase::unknown},
                 .conversationID = std::nullopt};
    CodexWorkState& state = look.state;
    if (session.runIDs.empty()) {
        state.phase = CodexWorkState::Phase::idle;
        return look;
    }
    const Uuid& runID = session.runIDs.back();
    std::optional<NativeRunRecord> run = runs_.readRecord(runID);
    // The record must belong to this run, this session and this account. Anything else is a fault
    // and not a state, so nothing is concluded from a foreign record.
    if (!run || run->runID != runID || run->session.account.binding() != session.account.binding() ||
        run->session.reference != session.reference)
        throw DataFault(DataFault::invalid);
    if (run->provenUnsent == true) {
        state.phase = CodexWorkState::Phase::idle;
        return look;
    }
    state.thread.isQualification = run->qualificationNonce.has_value();
    state.thread.accountContextID = session.account.id;
    if (run->ownerConfirmedStopped == true) {
        state.phase = CodexWorkState::Phase::interrupted;
        return look;
    }
    // From here on the message may have reached the tool. This is taken back only when the process
    // is gone and its output names an end.
    state.thread.possibleSubmission = true;
    // The phase is left at unknown: without an identity there is no telling whether the process
    // still runs.
    if (!run->processID || !run->processKey) {
        state.thread.known = false;
        return look;
    }
    // The process is looked at before its output is read: once it is gone, the output read
    // after is all it wrote, so a run that ended between the two reads is not taken for one
    // without an end.
    const bool running = stillRuns(*run);
    const NativeCLIStream stream =
        output_.read(session.reference, runID, runs_.output(runID), session.nativeConversationID);
    if (!stream.nativeConversationID) {
        state.thread.known = false;
        state.phase = running ? CodexWorkState::Phase::running : CodexWorkState::Phase::unknown;
        return look;
    }
    look.conversationID = stream.nativeConversationID;
    // Set at the first look that sees the start, then kept in the record, so later looks give the
    // same time. It is the time of the look, not of the start: a run begun at 12:00 and first
    // looked at at 12:05 has 12:05.
    if (stream.started && !run->observedAt) {
        run->observedAt = now;
        runs_.writeRecord(*run);
    }
    if (run->observedAt) {
        state.thread.latestTurn = runID.text();
        state.thread.messages = {
            CodexObservedMessage{.turn = runID.text(), .text = run->message, .startedAt = run->observedAt}};
    }
    // A live process counts as running even if its output already names an end, so the session
    // takes no new message before the process has gone.
    if (running) {
        state.phase = CodexWorkState::Phase::running;
    } else if (stream.terminal) {
        state.phase = *stream.terminal;
        state.thread.possibleSubmission = false;
    }
    // Set while the run is still going too; callers that need the final answer check the phase
    // first.
    state.finalResponse = stream.finalText;
    return look;
}

} // namespace corvane
