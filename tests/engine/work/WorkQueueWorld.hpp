#pragma once

// The world a work queue engine runs in, for its tests: a journal in a temporary folder, a
// scripted world of agent chats standing behind the queue's read and submit operations, its Cursor
// backend and its native sessions, a real routing engine on a journal of its own, and a manual
// clock. Every actor runs on one io_context that only the test's thread runs, so a test decides
// exactly where one operation lands during another's await.

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Clock.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/NativeQualificationHold.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "storage/work/WorkQueueJournal.hpp"
#include "tests/support/BorrowedFacilities.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/ParkedWaits.hpp"
#include "tests/support/SequentialIdSource.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing::work {

// The journal's owner must own its files, which the tests create.
std::uint32_t queueOwner();

// "invalid: <text>" or "unavailable: <text>" for a Refusal, what() for any other error.
std::string failureText(std::exception_ptr error);

// The chats a scripted world answers for, by key; each call is logged as "<service> <key>"
// ("read", "submit", "cursor.observe", "cursor.deliver", "cursor.allowance", "cursor.readiness",
// "native.observe", "native.target", "native.confirmStopped", "native.allowance",
// "native.readiness", "native.sourceStopped", "native.qualificationHolds" with an empty key); the Cursor
// backend's key is the identity's. A call for a key in `parked` waits until release(key).
class ScriptedChatWorld {
public:
    static constexpr std::string_view nativeStillRunning = "The assigned native process is still running";

    std::map<std::string, CodexWorkState> chats;
    std::map<std::string, std::string> failures;      // key -> the text an observation or delivery fails with
    std::map<std::string, WorkTarget> nativeTargets;  // the target the registry bound to a native key
    std::set<std::string> runningNative;              // native keys whose process has not stopped
    std::map<std::string, WorkAllowance> allowances;  // a native or Cursor key's account allowance
    std::map<std::string, AgentCapability> readiness; // qualified unless given
    std::set<std::string> unstoppedSources;           // native keys whose writer has not stopped
    std::vector<NativeQualificationHold> qualificationHolds; // what the registry holds the queue with
    std::set<std::string> parked;
    // Runs at each delivery ("submit", "cursor.deliver") once it is logged, with the key and the
    // message, before the key's parking and failure apply; what it throws is the delivery's
    // failure.
    std::function<void(const std::string& key, const std::string& message)> onDelivery;
    std::vector<std::string> calls;
    std::vector<ContinuationConfiguration> configurations; // as each call received them

    // Reads answer as "read", deliveries as "submit".
    std::shared_ptr<CodexWorkChats> codexChats();
    std::shared_ptr<AgentChats<CursorTargetReference>> cursorBackend();
    std::shared_ptr<WorkQueueNativeSessions> nativeSessions();

    // Lets the parked observations of the key answer.
    void release(const std::string& key);

    asio::awaitable<CodexWorkState> answer(std::string service, std::string key,
                                           ContinuationConfiguration configuration);
    asio::awaitable<void> accept(std::string service, std::string key, std::string message,
                                 ContinuationConfiguration configuration);
    asio::awaitable<WorkTarget> nativeTarget(std::string key);
    asio::awaitable<void> confirmStopped(std::string key);
    asio::awaitable<WorkAllowance> allowance(std::string service, std::string key);
    asio::awaitable<AgentCapability> readinessOf(std::string service, std::string key);
    asio::awaitable<bool> sourceStopped(std::string key);

private:
    // Logs the call, waits while the key is parked, and fails with the key's failure text. Takes
    // only named values: temporaries in a co_await expression are not safe with every compiler.
    asio::awaitable<void> pass(const std::string& service, const std::string& key,
                               const ContinuationConfiguration& configuration);
    void log(const std::string& service, const std::string& key,
             const ContinuationConfiguration& configuration);
    // Waits while the key is parked, then fails with the key's failure text.
    asio::awaitable<void> settle(const std::string& key);

    const ContinuationConfiguration unconfigured_{}; // what calls without settings are logged with

    ParkedWaits<std::string, bool> gates_;
};

// A work queue journal of the test's user in a temporary folder, with its Codex home there too.
class QueueFolder {
public:
    TemporaryDirectory folder;
    const std::string codexHome = (folder / "codex").string();
    const std::filesystem::path journalPath = folder / "work-queue-v1.jsonl";

    WorkQueueJournal journal() const;
    // A new directory of the folder, by its resolved path.
    std::string directory(const std::string& name) const;
    // Stores the snapshot's targets and tasks as the journal's content.
    void plant(const WorkQueueSnapshot& snapshot) const;
    WorkQueueSnapshot stored() const;
    std::string bytes() const;
    // Puts a symbolic link to a copy in place of the journal, which every later read and write of
    // the journal refuses (also for root); mendWrites puts the file back.
    void breakWrites() const;
    void mendWrites() const;
};

// A desktop Codex chat of the folder's Codex home working in `workspace`.
WorkTarget codexChat(const QueueFolder& folder, std::string thread, std::string workspace);

// A chat under `key` seen working in `workspace`, in `phase`.
CodexWorkState chatIn(std::string key, std::string workspace,
                      CodexWorkState::Phase phase = CodexWorkState::Phase::idle);

// A task's run whose send stands in `state`.
WorkRun sentRun(unsigned id, std::string thread, ContinuationState state = ContinuationState::resumed);

// A queued task in `thread` with one command check, made through the shared samples.
WorkItem task(unsigned id, std::string thread, WorkState state = WorkState::queued);

// A report of task 1 on `run` in chat-a, at `sequence`, that meets task()'s criterion and passes
// its check, so that a final one validates the task.
WorkReport passingReport(const Uuid& run, std::int64_t sequence, bool final);

// An engine over the folder's journal, with the scripted world, a routing engine and the clock.
class QueueEngineWorld {
public:
    QueueFolder queue;
    TemporaryDirectory routingFolder;
    testing::ManualClock clock{Date::fromUnixSeconds(1'800'000'000)};
    testing::SequentialIdSource idSource{testing::firstDrawnId};
    asio::io_context io;
    ScriptedChatWorld world;
    std::shared_ptr<AccountRoutingEngine> routing;
    std::unique_ptr<WorkQueueEngine> queueEngine;
    // What the engine's ports answer, scripted by the test. The source stop watch is one that
    // needs the source's turn when `boundSourceStop` is given, else one that does not when
    // `sourceStop` is; with neither the engine has none.
    using SourceStop = std::function<asio::awaitable<bool>(WorkTarget, ContinuationConfiguration)>;
    using BoundSourceStop =
        std::function<asio::awaitable<bool>(WorkTarget, std::string turn, ContinuationConfiguration)>;
    SourceStop sourceStop;
    BoundSourceStop boundSourceStop;
    // The allowance readings and the account admission the engine is given; the queue-wide
    // reading of the Codex profile answers empty evidence unless replaced, the others are left
    // out unless given.
    using ReadAllowance = std::function<asio::awaitable<WorkAllowance>(ContinuationConfiguration)>;
    using TargetAllowance =
        std::function<asio::awaitable<WorkAllowance>(WorkTarget, ContinuationConfiguration)>;
    using Admit = std::function<asio::awaitable<Uuid>(WorkTarget, WorkAllowance)>;
    ReadAllowance allowance = [](ContinuationConfiguration) -> asio::awaitable<WorkAllowance> {
        co_return WorkAllowance{};
    };
    TargetAllowance targetAllowance;
    Admit admit;
    // How the engine opens a chat before it sends; left out unless given.
    using Prepare = std::function<asio::awaitable<void>(ConversationRef thread, ContinuationConfiguration)>;
    Prepare prepare;

    QueueEngineWorld();
    QueueEngineWorld(const QueueEngineWorld&) = delete;
    QueueEngineWorld& operator=(const QueueEngineWorld&) = delete;

    // The ports over the scripted world and the test's functions; the Cursor backend, the
    // native sessions and the routing engine only where asked for.
    WorkQueuePorts ports(bool withCursor, bool withNative, bool withRouting);
    WorkQueueEngine& start(bool withCursor = true, bool withNative = true, bool withRouting = true);

    // A verified Codex account with a budget capping every window at 80 percent, on its own data
    // folder unless one is given.
    AccountContext account(unsigned n, std::optional<std::string> dataRoot = std::nullopt) const;

    // Registers the account in the routing engine and gives its id.
    Uuid registerAccount(unsigned n, std::optional<std::string> dataRoot = std::nullopt);
};

class QueueEngineFixture : public ::testing::Test, public QueueEngineWorld {};

} // namespace corvane::testing::work
