/*
 * Stands in for what a work queue engine talks to, so that a test can script the answers and their
 * timing. QueueEngineWorld::start wraps the ScriptedChatWorld and the test's functions in small
 * port classes and hands them to a real WorkQueueEngine over the journal in QueueFolder. Chat and
 * native session calls end in that one shared world, which logs them, can hold them while their
 * key is parked, and then answers from its maps or throws. Those maps may change while calls are
 * waiting, but the std::function fields of QueueEngineWorld are copied when the ports are built,
 * so they must be set before start.
 */
#include "tests/engine/work/WorkQueueWorld.hpp"

#include "domain/agent/AgentCapability.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/routing/AccountContext.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/routing/RoutingJournal.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/support/BorrowedFacilities.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace corvane::testing::work {

std::uint32_t queueOwner() {
    return ::getuid();
}

// An exception_ptr gives no access to its type, so the error is rethrown and sorted by the catch
// clauses. A null pointer has to be answered first, because rethrowing one is undefined. An
// exception that is neither a Refusal nor a std::exception leaves this function uncaught.
std::string failureText(std::exception_ptr error) {
    if (!error)
        return "";
    try {
        std::rethrow_exception(error);
    } catch (const Refusal& failure) {
        // Each kind other than invalid reads as "unavailable: ".
        return std::string(failure.kind() == Refusal::Kind::invalid ? "invalid: " : "unavailable: ") +
               failure.what();
    } catch (const std::exception& other) {
        return other.what();
    }
}

namespace {

// Forwards without being a coroutine itself: it returns the world's awaitable, and nothing is
// logged or looked up until that awaitable is awaited.
class WorldCodexChats final : public CodexWorkChats {
public:
    explicit WorldCodexChats(ScriptedChatWorld& world)
        : world_(world) {}
    asio::awaitable<CodexWorkState> observe(ConversationRef thread,
                                            ContinuationConfiguration configuration) override {
        return world_.answer("read", thread.key(), std::move(configuration));
    }
    asio::awaitable<void> deliver(ConversationRef thread, std::string message,
                                  ContinuationConfiguration configuration) override {
        return world_.accept("submit", thread.key(), std::move(message), std::move(configuration));
    }

private:
    // Borrowed, not owned. QueueEngineWorld declares its world before its engine, so the engine
    // and its ports are destroyed first.
    ScriptedChatWorld& world_;
};

// The Codex profile of the folder's world: the executable every test target names, and the
// test's allowance reading.
class ScriptedCodexProfile final : public CodexWorkProfile {
public:
    explicit ScriptedCodexProfile(QueueEngineWorld::ReadAllowance allowance)
        : allowance_(std::move(allowance)) {}
    // Ignores the configuration; the path is the same one that codexChat and account write into
    // their values.
    std::string executable(const ContinuationConfiguration&) const override { return "/usr/bin/codex"; }
    asio::awaitable<WorkAllowance> allowance(ContinuationConfiguration configuration) override {
        return allowance_(std::move(configuration));
    }

private:
    QueueEngineWorld::ReadAllowance allowance_;
};

class ScriptedTargetAllowance final : public TargetAllowanceReader {
public:
    explicit ScriptedTargetAllowance(QueueEngineWorld::TargetAllowance read)
        : read_(std::move(read)) {}
    asio::awaitable<WorkAllowance> allowance(WorkTarget target,
                                             ContinuationConfiguration configuration) override {
        return read_(std::move(target), std::move(configuration));
    }

private:
    QueueEngineWorld::TargetAllowance read_;
};

class ScriptedAdmission final : public DispatchAccountAdmission {
public:
    explicit ScriptedAdmission(QueueEngineWorld::Admit admit)
        : admit_(std::move(admit)) {}
    asio::awaitable<Uuid> admit(WorkTarget target, WorkAllowance allowance) override {
        return admit_(std::move(target), std::move(allowance));
    }

private:
    QueueEngineWorld::Admit admit_;
};

class ScriptedOpening final : public ChatOpening {
public:
    // Takes only a non-empty function; scripted() builds no port for an empty one.
    explicit ScriptedOpening(QueueEngineWorld::Prepare prepare)
        : prepare_(std::move(prepare)) {}
    asio::awaitable<void> open(ConversationRef thread, ContinuationConfiguration configuration,
                               DispatchProgram) override {
        // The dispatch program is dropped, so a test's prepare function sees only the chat and the
        // configuration. What it throws comes out of open.
        co_await prepare_(std::move(thread), std::move(configuration));
    }

private:
    QueueEngineWorld::Prepare prepare_;
};

// A watch that needs the source's turn when it is given the bound check, else one that does not.
class ScriptedSourceStop final : public SourceStopWatch {
public:
    // Either function may be empty but not both, which ports() ensures. When both are given the
    // bound one wins and the unbound one is never called.
    ScriptedSourceStop(QueueEngineWorld::SourceStop unbound, QueueEngineWorld::BoundSourceStop bound)
        : unbound_(std::move(unbound))
        , bound_(std::move(bound)) {}
    bool needsTurn() const override { return bound_ != nullptr; }
    asio::awaitable<bool> stopped(WorkTarget source, std::optional<std::string> turn,
                                  ContinuationConfiguration configuration) override {
        // The turn is dereferenced without a check: needsTurn answers true whenever bound_ is set,
        // and a caller must then bring a turn. The unbound check ignores a turn that is passed.
        if (bound_)
            return bound_(std::move(source), std::move(*turn), std::move(configuration));
        return unbound_(std::move(source), std::move(configuration));
    }

private:
    QueueEngineWorld::SourceStop unbound_;
    QueueEngineWorld::BoundSourceStop bound_;
};

// The port that serves the test's function, or none without one.
template <class Port, class Function>
std::shared_ptr<Port> scripted(const Function& function) {
    // The function is copied into the port, so assigning the world's field afterwards does not
    // reach a port already built. An empty std::function converts to false and yields a null port,
    // which is how the engine is left without that facility.
    return function ? std::make_shared<Port>(function) : nullptr;
}

// Chats and deliveries are looked up by the thread's key, allowances and readiness by the
// identity's key, all in the same world that serves the Codex chats.
class WorldCursorBackend final : public AgentChats<CursorTargetReference> {
public:
    explicit WorldCursorBackend(ScriptedChatWorld& world)
        : world_(world) {}
    // The work queue never lists chats.
    asio::awaitable<std::vector<CodexThreadState>> discover(ContinuationConfiguration) override {
        co_return std::vector<CodexThreadState>{};
    }
    asio::awaitable<CodexWorkState> observe(CursorTargetReference thread,
                                            ContinuationConfiguration configuration) override {
        return world_.answer("cursor.observe", thread.key(), std::move(configuration));
    }
    asio::awaitable<void> deliver(CursorTargetReference thread, std::string message,
                                  ContinuationConfiguration configuration) override {
        return world_.accept("cursor.deliver", thread.key(), std::move(message), std::move(configuration));
    }
    asio::awaitable<WorkAllowance> allowance(AgentTargetIdentity identity,
                                             ContinuationConfiguration) override {
        // The configuration is not passed on, so this call is logged with an empty one.
        return world_.allowance("cursor.allowance", identity.key());
    }
    asio::awaitable<AgentCapability> readiness(AgentTargetIdentity identity) override {
        return world_.readinessOf("cursor.readiness", identity.key());
    }

private:
    ScriptedChatWorld& world_;
};

class WorldNativeSessions final : public WorkQueueNativeSessions {
public:
    explicit WorldNativeSessions(ScriptedChatWorld& world)
        : world_(world) {}
    asio::awaitable<CodexWorkState> observe(NativeSessionReference session) override {
        // Sessions carry no configuration, so an empty one is logged to give the call its entry in
        // configurations.
        return world_.answer("native.observe", session.key(), ContinuationConfiguration{});
    }
    asio::awaitable<WorkTarget> target(NativeSessionReference session) override {
        return world_.nativeTarget(session.key());
    }
    asio::awaitable<void> confirmStopped(NativeSessionReference session, Uuid) override {
        return world_.confirmStopped(session.key());
    }
    asio::awaitable<WorkAllowance> allowance(NativeSessionReference session) override {
        return world_.allowance("native.allowance", session.key());
    }
    asio::awaitable<AgentCapability> readiness(NativeSessionReference session) override {
        return world_.readinessOf("native.readiness", session.key());
    }
    asio::awaitable<bool> sourceStopped(NativeSessionReference session) override {
        return world_.sourceStopped(session.key());
    }
    asio::awaitable<std::vector<NativeQualificationHold>> qualificationHolds() override {
        // The trailing space keeps the "<service> <key>" form with an empty key. This call adds
        // nothing to configurations and cannot be parked or made to fail.
        world_.calls.push_back("native.qualificationHolds ");
        co_return world_.qualificationHolds;
    }

private:
    ScriptedChatWorld& world_;
};

} // namespace

// The references stay valid because the callers are coroutines that await this at once and keep
// the strings in their own frames.
asio::awaitable<void> ScriptedChatWorld::pass(const std::string& service, const std::string& key,
                                              const ContinuationConfiguration& configuration) {
    log(service, key, configuration);
    co_await settle(key);
}

// Adds one entry to both lists, but readinessOf and qualificationHolds add to calls alone. After
// one readiness call and then one read, calls[1] belongs to configurations[0], so the two lists
// cannot be matched by index once such calls occur.
void ScriptedChatWorld::log(const std::string& service, const std::string& key,
                            const ContinuationConfiguration& configuration) {
    calls.push_back(service + " " + key);
    configurations.push_back(configuration);
}

// The failure is looked up after the wait, so a test can park a call, set or clear its failure,
// and then release it. The value the gate delivers is not used.
asio::awaitable<void> ScriptedChatWorld::settle(const std::string& key) {
    if (parked.contains(key))
        co_await gates_.wait(key);
    if (const auto failure = failures.find(key); failure != failures.end())
        throw std::runtime_error(failure->second);
}

// Service and key are taken by value because the port methods return this awaitable after their
// own temporaries are gone. The chat is looked up only after the wait, so a parked read answers
// with the state at release, not the state at the call. A key without a chat throws.
asio::awaitable<CodexWorkState> ScriptedChatWorld::answer(std::string service, std::string key,
                                                          ContinuationConfiguration configuration) {
    co_await pass(service, key, configuration);
    const auto chat = chats.find(key);
    if (chat == chats.end())
        throw std::runtime_error("No such chat");
    co_return chat->second;
}

// Does the steps of pass itself so that onDelivery can run between the log and the wait. The key
// needs no entry in chats, and a delivery changes no chat by itself: a test that wants the chat to
// move on does so in onDelivery.
asio::awaitable<void> ScriptedChatWorld::accept(std::string service, std::string key, std::string message,
                                                ContinuationConfiguration configuration) {
    log(service, key, configuration);
    if (onDelivery)
        onDelivery(key, message);
    co_await settle(key);
}

asio::awaitable<WorkTarget> ScriptedChatWorld::nativeTarget(std::string key) {
    const std::string service = "native.target";
    co_await pass(service, key, unconfigured_);
    const auto target = nativeTargets.find(key);
    if (target == nativeTargets.end())
        throw std::runtime_error("Native account/adapter is unavailable");
    co_return target->second;
}

// The running set is checked after the wait, so removing the key while the call is parked lets it
// succeed.
asio::awaitable<void> ScriptedChatWorld::confirmStopped(std::string key) {
    const std::string service = "native.confirmStopped";
    co_await pass(service, key, unconfigured_);
    if (runningNative.contains(key))
        throw std::runtime_error(std::string(nativeStillRunning));
}

// Missing evidence is an error here, unlike readiness, which defaults to ready; a test must enter
// an allowance for each key it expects to be read.
asio::awaitable<WorkAllowance> ScriptedChatWorld::allowance(std::string service, std::string key) {
    co_await pass(service, key, unconfigured_);
    const auto found = allowances.find(key);
    if (found == allowances.end())
        throw std::runtime_error("No allowance evidence");
    co_return found->second;
}

// Skips pass, so neither parked nor failures affects readiness, and no configuration is recorded.
asio::awaitable<AgentCapability> ScriptedChatWorld::readinessOf(std::string service, std::string key) {
    calls.push_back(service + " " + key);
    const auto found = readiness.find(key);
    co_return found == readiness.end() ? AgentCapability{true, "Ready"} : found->second;
}

asio::awaitable<bool> ScriptedChatWorld::sourceStopped(std::string key) {
    const std::string service = "native.sourceStopped";
    co_await pass(service, key, unconfigured_);
    // A source counts as stopped unless the test listed it.
    co_return !unstoppedSources.contains(key);
}

// Unparks the key before opening the gate, so calls that come later go straight through. To hold
// the key again, a test inserts it into parked again.
void ScriptedChatWorld::release(const std::string& key) {
    parked.erase(key);
    gates_.release(key, true);
}

std::shared_ptr<CodexWorkChats> ScriptedChatWorld::codexChats() {
    return std::make_shared<WorldCodexChats>(*this);
}

std::shared_ptr<AgentChats<CursorTargetReference>> ScriptedChatWorld::cursorBackend() {
    return std::make_shared<WorldCursorBackend>(*this);
}

std::shared_ptr<WorkQueueNativeSessions> ScriptedChatWorld::nativeSessions() {
    return std::make_shared<WorldNativeSessions>(*this);
}

// Builds a fresh journal object on the same path at each call, so plant and stored go through the
// file and not through what a running engine holds in memory.
WorkQueueJournal QueueFolder::journal() const {
    return WorkQueueJournal(journalPath, queueOwner(), codexHome);
}

// The directory is created first so that there is something to resolve. An existing one is
// accepted, so asking twice for a name gives the same path.
std::string QueueFolder::directory(const std::string& name) const {
    std::filesystem::create_directories(folder / name);
    return platform::canonicalPath((folder / name).string());
}

void QueueFolder::plant(const WorkQueueSnapshot& snapshot) const {
    journal().save(snapshot);
}

WorkQueueSnapshot QueueFolder::stored() const {
    return journal().load();
}

// Reads the raw file without the journal's parsing, for comparing content exactly. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string QueueFolder::bytes() const {
    std::ifstream file(journalPath);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The journal must already exist, since rename throws otherwise. The content is moved, not
// rewritten, so its bytes are unchanged when it comes back.
void QueueFolder::breakWrites() const {
    const auto aside = folder / "journal-aside";
    std::filesystem::rename(journalPath, aside);
    std::filesystem::create_symlink(aside, journalPath);
}

void QueueFolder::mendWrites() const {
    // Removes the link itself and not the file it points to. Without an earlier breakWrites this
    // would delete the real journal, and the rename after it would throw.
    std::filesystem::remove(journalPath);
    std::filesystem::rename(folder / "journal-aside", journalPath);
}

// Owner and Codex home are the values journal() is opened with, so the target and the journal
// agree on both.
WorkTarget codexChat(const QueueFolder& folder, std::string thread, std::string workspace) {
    return WorkTarget{.thread = ConversationRef::fromKey(thread),
                      .name = std::nullopt,
                      .executable = "/usr/bin/codex",
                      .codexHome = folder.codexHome,
                      .owner = queueOwner(),
                      .workspace = std::move(workspace)};
}

CodexWorkState chatIn(std::string key, std::string workspace, CodexWorkState::Phase phase) {
    return CodexWorkState{.thread = CodexThreadState{.id = ConversationRef::fromKey(key)},
                          .workspace = std::move(workspace),
                          .phase = phase};
}

// The run and its delivery share one id: sentRun(7, ...) gives samples::uuid(7) to both. What is
// not overwritten here comes from the sample action.
WorkRun sentRun(unsigned id, std::string thread, ContinuationState state) {
    ContinuationAction delivery = samples::action(std::move(thread));
    delivery.id = samples::uuid(id);
    delivery.message = "The whole assignment.";
    delivery.state = state;
    return WorkRun{.id = samples::uuid(id), .delivery = std::move(delivery)};
}

WorkItem task(unsigned id, std::string thread, WorkState state) {
    return samples::item(id, std::move(thread), state);
}

// The task id, the criterion text and check id 90 have to agree with what samples::item builds; a
// change there must be repeated here or the report no longer passes the task.
WorkReport passingReport(const Uuid& run, std::int64_t sequence, bool final) {
    WorkReport report;
    report.taskID = samples::uuid(1);
    report.runID = run;
    report.thread = ConversationRef::fromKey("chat-a");
    report.sequence = sequence;
    report.final = final;
    report.checkpoint.completed = "Built it";
    report.checkpoint.workspaceRevision = "r1";
    report.acceptedCriteria = {"Tests pass"};
    report.checks = {
        WorkCheckResult{.checkID = samples::uuid(90), .passed = true, .evidence = "ok", .exitCode = 0}};
    return report;
}

// The routing engine is built from io, routingFolder, clock and idSource, so these must stay
// declared before routing in the class; members are constructed in declaration order.
QueueEngineWorld::QueueEngineWorld()
    : routing(std::make_shared<AccountRoutingEngine>(
          io.get_executor(), RoutingJournal(routingFolder / "account-routing-v1.json", queueOwner()),
          std::nullopt, borrowedFacilities(clock, idSource))) {}

// Reads the test's functions as they stand at this call. Ports not asked for, or whose function is
// empty, are null.
WorkQueuePorts QueueEngineWorld::ports(bool withCursor, bool withNative, bool withRouting) {
    return WorkQueuePorts{.codexChats = world.codexChats(),
                          .codexProfile = std::make_shared<ScriptedCodexProfile>(allowance),
                          .cursor = withCursor ? world.cursorBackend() : nullptr,
                          .native = withNative ? world.nativeSessions() : nullptr,
                          .routing = withRouting ? routing : nullptr,
                          .admission = scripted<ScriptedAdmission>(admit),
                          .targetAllowance = scripted<ScriptedTargetAllowance>(targetAllowance),
                          .opening = scripted<ScriptedOpening>(prepare),
                          .sourceStop = sourceStop || boundSourceStop ? std::make_shared<ScriptedSourceStop>(
                                                                            sourceStop, boundSourceStop)
                                                                      : nullptr};
}

// Does not run io, so work the engine queues waits until the test runs it. A second call builds a
// new engine on the same journal path before the old one is destroyed, while the scripted world
// and its log carry on. References returned earlier are then dangling.
WorkQueueEngine& QueueEngineWorld::start(bool withCursor, bool withNative, bool withRouting) {
    queueEngine = std::make_unique<WorkQueueEngine>(io.get_executor(), queue.journal(), "corvane",
                                                    borrowedFacilities(clock, idSource),
                                                    ports(withCursor, withNative, withRouting));
    return *queueEngine;
}

// The number keeps accounts apart: account(2) has samples::uuid(2), the name "Account 2", the
// identity "acct-2" and the data folder "data-2" under routingFolder. Passing the same dataRoot
// for two numbers makes them share a folder.
AccountContext QueueEngineWorld::account(unsigned n, std::optional<std::string> dataRoot) const {
    AccountContext context = AccountContext::make(
        samples::uuid(n), "Account " + std::to_string(n), AgentProduct::codex, AccountScope::personal,
        std::nullopt, "acct-" + std::to_string(n), "acct:personal",
        dataRoot.value_or((routingFolder / ("data-" + std::to_string(n))).string()), "/usr/bin/codex",
        queueOwner(), {AgentExecutionSurface::desktop}, platform::canonicalPath);
    context.scopeVerified = true;
    // Holds a single cap: 80 percent over a window of 300 minutes.
    context.budget = AccountBudget{true, {AllowanceCap{.durationMinutes = 300, .percent = 80}}};
    return context;
}

// Drives io until the routing engine has answered, so it is called from the test's own code and
// not from a coroutine already running on io.
Uuid QueueEngineWorld::registerAccount(unsigned n, std::optional<std::string> dataRoot) {
    return run(io, routing->discovered(account(n, std::move(dataRoot)), std::nullopt,
                                       AgentCapability{true, "Desktop"}));
}

} // namespace corvane::testing::work
