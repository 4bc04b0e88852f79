#pragma once

// The worker's Codex backend and continuation delivery over scripted Codex profiles, the real routing
// engine and native command-line adapter on files in a temporary folder, the fake codex tool
// (tests/fakes/codex.cpp, copied in as "tools/codex"), and a fake desktop whose running Codex app
// holds that tool. Driven on an io_context that only the test's thread runs; the pool's main and
// blocking executors are that loop too.

#include "app/automation/CodexDesktop.hpp"
#include "app/worker/CodexBackendDesktop.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/routing/NativeRunRecord.hpp"
#include "domain/routing/NativeSessionRecord.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/codex/CodexProfileReader.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/delivery/ContinuationDelivery.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/app/automation/DesktopFakes.hpp"
#include "tests/app/automation/FakeWorkspace.hpp"
#include "tests/engine/native/NativeCLIAdapterFixture.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane::testing {

// The desktop the worker's tests set: their fake workspace and session, a user idle for a
// minute, and the home folder.
inline CodexDesktop settableDesktop(std::shared_ptr<FakeWorkspace> workspace,
                                    std::shared_ptr<const platform::DesktopSession> session,
                                    std::filesystem::path home) {
    return CodexDesktop{.workspace = std::move(workspace),
                        .session = std::move(session),
                        .idle = std::make_shared<SettableIdle>(),
                        .userHome = home,
                        .codexHome = home / ".codex"};
}

// One Codex profile as the test scripts it.
class ScriptedReader final : public CodexProfileReader {
public:
    asio::awaitable<ContinuationScan> scan() override {
        ++scans;
        if (scanFailure)
            throw Refusal::unavailable(*scanFailure);
        co_return scanned;
    }
    asio::awaitable<CodexThreadState> read(CodexConversationReference thread) override {
        const auto found = chats.find(thread.id);
        if (found == chats.end())
            throw Refusal::unavailable("No such chat: " + thread.id);
        co_return found->second;
    }
    asio::awaitable<WorkAllowance> allowance(Date now) override {
        ++allowanceReads;
        const std::function<asio::awaitable<void>()> hold = beforeAllowance;
        if (hold)
            co_await hold();
        if (!account)
            throw Refusal::unavailable("Codex account is unavailable");
        WorkAllowance read = *account;
        read.observedAt = now;
        co_return read;
    }
    asio::awaitable<CodexAccountIdentity> accountIdentity() override {
        ++identityReads;
        if (identities.empty())
            throw Refusal::unavailable("Codex account is unavailable");
        CodexAccountIdentity identity = identities.front();
        if (identities.size() > 1)
            identities.erase(identities.begin());
        co_return identity;
    }
    // Logs the unload; the profile holds every chat it knows loaded.
    asio::awaitable<bool> unload(CodexConversationReference thread) override {
        unloaded.push_back(thread.id);
        co_return chats.contains(thread.id);
    }
    asio::awaitable<void> close() override {
        closed = true;
        co_return;
    }
    asio::awaitable<void> reconnect() override {
        ++reconnects;
        co_return;
    }

    ContinuationScan scanned{.threads = {}, .connection = "Connected to Codex service"};
    std::optional<std::string> scanFailure;
    std::map<std::string, CodexThreadState> chats; // by native id
    std::optional<WorkAllowance> account;          // the signed-in account; none fails
    // Awaited before the allowance is answered, when set: a test holds the read there.
    std::function<asio::awaitable<void>()> beforeAllowance;
    // The signed-in identity, one per read while several are left (the last stays); none fails.
    std::vector<CodexAccountIdentity> identities;
    int identityReads = 0;
    int scans = 0;
    int allowanceReads = 0;
    int reconnects = 0;
    std::vector<std::string> unloaded; // the native ids of the chats unloaded, in order
    bool closed = false;
};

// The scripted profiles by home, made as the pool asks for them.
class ScriptedProfiles {
public:
    // The profile of the home, made now when the pool has not asked for it yet.
    ScriptedReader& at(const std::string& home) {
        auto& reader = readers_[home];
        if (!reader)
            reader = std::make_shared<ScriptedReader>();
        return *reader;
    }

    CodexProfileReaderFactory factory() {
        return [this](const std::string& executable, const std::filesystem::path& home) {
            made.emplace_back(executable, home.string());
            at(home.string());
            return std::shared_ptr<CodexProfileReader>(readers_.at(home.string()));
        };
    }

    // (executable, home) of every reader the pool made, in order.
    std::vector<std::pair<std::string, std::string>> made;

private:
    std::map<std::string, std::shared_ptr<ScriptedReader>> readers_;
};

class WorkerFixture : public NativeCLIAdapterFixture {
public:
    const std::string codexHome = base + "/codex-home";
    const std::string executable = (tools / "codex").string();
    ScriptedProfiles profiles;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<SettableSession> session = std::make_shared<SettableSession>();
    std::shared_ptr<AccountRoutingEngine> routing;
    std::shared_ptr<NativeCLIAdapter> codexCLI;
    std::shared_ptr<NativeExecutionRegistry> registry;
    std::shared_ptr<CodexExecutionBackend> pool;

    WorkerFixture() { std::filesystem::create_directories(codexHome); }

    // The configured profile: the fake tool on the Codex home, automatic resuming as asked.
    ContinuationConfiguration configuration(bool enabled = true) const {
        ContinuationConfiguration configured{.executable = executable, .codexHome = codexHome};
        configured.enabled = enabled;
        return configured;
    }

    // A verified personal Codex desktop account of the native account on the home, run by the
    // fake tool.
    AccountContext desktopAccount(unsigned n, std::string native, std::string home) const {
        AccountContext context = account(n, std::move(native));
        context.dataRoot = std::move(home);
        context.executable = executable;
        return context;
    }

    // The signed-in account as a profile reports it.
    static WorkAllowance signedIn(std::string native,
                                  std::optional<std::string> organization = std::nullopt) {
        WorkAllowance allowance;
        allowance.accountID = std::move(native);
        allowance.accountOrganizationID = std::move(organization);
        allowance.accountPlan = "pro";
        allowance.subscription = true;
        return allowance;
    }

    // The Codex app that holds the fake tool runs, or nothing does.
    void desktopRunning(bool running = true) {
        std::vector<platform::RunningApplication> applications;
        if (running)
            applications.push_back({.pid = 4242, .bundle = tools});
        workspace->setRunning(std::string(CodexDesktop::bundleIdentifier), std::move(applications));
    }

    // Plants the accounts, then starts the routing engine, the Codex command-line adapter with its
    // registry and the pool (with the routing engine unless told otherwise).
    void startWorker(std::vector<AccountContext> accounts, bool poolRouting = true) {
        plant(RoutingSnapshot{.accounts = std::move(accounts)});
        routing = std::make_shared<AccountRoutingEngine>(io.get_executor(),
                                                         RoutingJournal(journalPath, journalOwner),
                                                         std::nullopt, borrowedFacilities(clock, idSource));
        codexCLI = std::make_shared<NativeCLIAdapter>(io.get_executor(), AgentProduct::codex, routing,
                                                      root(AgentProduct::codex), NativeCLIAdapter::Checks{},
                                                      adapterFacilities());
        registry = std::make_shared<NativeExecutionRegistry>(
            io.get_executor(), *routing, std::vector<std::shared_ptr<NativeAgentAdapter>>{codexCLI},
            std::vector<std::shared_ptr<NativeCLIAdapter>>{codexCLI});
        pool = std::make_shared<CodexExecutionBackend>(
            io.get_executor(), poolServices(profiles.factory(), poolRouting ? routing : nullptr));
    }

    // The pool's services: its readers, the routing engine it consults (none: no accounts), the
    // fake desktop over "home", this loop and the test's clock.
    CodexExecutionBackend::Services poolServices(CodexProfileReaderFactory makeReader,
                                                 std::shared_ptr<AccountRoutingEngine> poolRouting) {
        // The fake desktop runs a Codex desktop app.
        auto desktop =
            std::make_shared<CodexBackendDesktop>(settableDesktop(workspace, session, folder / "home"),
                                                  io.get_executor(), io.get_executor(), PlatformReach::mac());
        return CodexExecutionBackend::Services{.makeReader = std::move(makeReader),
                                               .routing = std::move(poolRouting),
                                               .desktop = std::move(desktop),
                                               .blocking = io.get_executor(),
                                               .facilities = borrowedFacilities(clock, idSource)};
    }

    ContinuationDelivery delivery(bool enabled = true) {
        return ContinuationDelivery{.codex = pool,
                                    .routing = routing,
                                    .registry = registry,
                                    .cursor = nullptr,
                                    .facilities = borrowedFacilities(clock, idSource),
                                    .continuation = configuration(enabled),
                                    .workQueue = {}};
    }

    std::shared_ptr<const Clock> sharedClock() const { return borrowedClock(clock); }

    // A continuation engine on a journal under `paths`, reaching Codex through the worker's
    // delivery as the runtime builds it, over the configuration.
    std::shared_ptr<ContinuationEngine> continuationEngine(const AppPaths& paths,
                                                           const ContinuationConfiguration& configured) {
        ContinuationDelivery bound = delivery();
        bound.continuation = configured;
        return std::make_shared<ContinuationEngine>(
            io.get_executor(),
            ContinuationJournal(paths.continuationJournal(), ::getuid(), configured.codexHome, clock), paths,
            configured, borrowedFacilities(clock, idSource), bound.ports());
    }

    // A command-line session of the account whose last run is an unfinished qualification: a
    // qualification hold, planted before the adapter starts.
    void plantQualificationHold(const AccountContext& account) {
        const NativeSessionReference reference{AgentProduct::codex, AgentExecutionSurface::cli, account.id,
                                               uuid(90)};
        NativeSessionRecord record;
        record.reference = reference;
        record.target.thread = ConversationRef(reference);
        record.account = account;
        record.runIDs = {uuid(91)};
        plantSessions(AgentProduct::codex, {record});
        NativeRunRecord run;
        run.runID = uuid(91);
        run.session = record;
        run.message = "qualify";
        run.date = clock.now();
        run.qualificationNonce = "nonce";
        std::filesystem::create_directories(runFolder(AgentProduct::codex, uuid(91)));
        OwnedSnapshotFile<NativeRunRecord>(runFolder(AgentProduct::codex, uuid(91)) / "launch.json")
            .write(run);
    }
};

} // namespace corvane::testing
