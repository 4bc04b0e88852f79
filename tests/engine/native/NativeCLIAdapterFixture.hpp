#pragma once

// A native command-line adapter over real files in a temporary folder, with the real routing
// engine on a temporary journal and the fake agent tools (tests/fakes/codex.cpp and claude.cpp)
// copied in as "codex" and "claude". The loop is run by the test's own thread; the adapter's
// clock is a manual one of its own, so that a test can let time pass for the adapter alone.

#include "domain/routing/NativeSessionRecord.hpp"
#include "engine/native/NativeCLIAdapter.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "networking/codex/ExecutableFingerprint.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/Patience.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing {

// The Claude Code session id that the scripted runs report.
inline const std::string sessionID = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// A usage service that answers every reading with what `answer` gives.
class ScriptedUsage final : public NativeUsageReader {
public:
    using Answer = std::function<asio::awaitable<WorkAllowance>(AccountContext)>;

    explicit ScriptedUsage(Answer answer)
        : answer_(std::move(answer)) {}

    asio::awaitable<WorkAllowance> includedUsage(AccountContext account) override {
        return answer_(std::move(account));
    }

private:
    Answer answer_;
};

// Evidence about sessions that gives fixed answers.
class FixedEvidence final : public NativeSessionEvidence {
public:
    FixedEvidence(bool noWriter, bool stopped)
        : noWriter_(noWriter)
        , stopped_(stopped) {}

    asio::awaitable<bool> noInteractiveWriter(NativeSessionRecord) override { co_return noWriter_; }
    asio::awaitable<bool> stoppedAtSource(NativeSessionRecord, NativeRunRecord) override {
        co_return stopped_;
    }

private:
    bool noWriter_;
    bool stopped_;
};

class NativeCLIAdapterFixture : public RoutingEngineFixture {
public:
    testing::ManualClock adapterClock{clock.now()};
    const std::filesystem::path tools = folder / "tools";
    const std::string workspace = base + "/workspace";
    const std::string dataRoot = base + "/data";
    std::map<std::string, std::string> environment{{"PATH", "/usr/bin:/bin"}};
    std::shared_ptr<NativeCLIAdapter> adapter;
    // The scripted runs wait for this file before they end.
    const std::filesystem::path release = folder / "release";
    // Where the fake Codex tool that the accounts run keeps its log: beside the program started.
    std::filesystem::path codexFolder = tools;

    // The adapter's own clock, the fixture's ids, and the user with the environment as it is now.
    EngineFacilities adapterFacilities() {
        return borrowedFacilities(adapterClock, idSource, testUser(environment));
    }

    NativeCLIAdapterFixture() {
        std::filesystem::create_directories(tools);
        std::filesystem::create_directories(workspace);
        std::filesystem::create_directories(dataRoot);
        std::filesystem::copy_file(builtProgram("fake-codex"), tools / "codex");
        std::filesystem::copy_file(builtProgram("fake-claude"), tools / "claude");
    }

    std::filesystem::path root(AgentProduct product) const {
        return folder / "native" / (product == AgentProduct::codex ? "codex" : "claudeCode");
    }

    // A verified command-line account of the product whose tool is the fake, with the fake's
    // fingerprint recorded as qualified.
    AccountContext cliAccount(AgentProduct product, unsigned n = 1) const {
        AccountContext context = account(n);
        context.product = product;
        context.surfaces = {AgentExecutionSurface::cli};
        context.dataRoot = dataRoot;
        context.executable = (tools / (product == AgentProduct::codex ? "codex" : "claude")).string();
        context.identityVerifiedAt = clock.now();
        context.cliTransportFingerprint = ExecutableFingerprint::file(context.executable);
        return context;
    }

    // The account's usage service: a fresh reading with 10 % of the five-hour window used.
    WorkAllowance fresh(Date observedAt) const {
        WorkAllowance allowance = reading(observedAt, "acct-1");
        allowance.subscription = true;
        allowance.windows = {WorkAllowanceWindow{"primary", 10, observedAt.advanced(3600), 300}};
        return allowance;
    }

    std::shared_ptr<NativeUsageReader> usageReader() {
        return std::make_shared<ScriptedUsage>(
            [this](AccountContext) -> asio::awaitable<WorkAllowance> { co_return fresh(clock.now()); });
    }

    // Evidence that no interactive writer owns any session's chat.
    static std::shared_ptr<NativeSessionEvidence> noOtherWriter() {
        return std::make_shared<FixedEvidence>(true, false);
    }

    // The native session a target of the adapter names.
    static NativeSessionReference sessionOf(const WorkTarget& target) {
        return target.thread.nativeSession().value();
    }

    // Starts the routing engine over the accounts and the adapter of the product, resumed.
    NativeCLIAdapter& startAdapter(AgentProduct product, std::vector<AccountContext> accounts,
                                   NativeCLIAdapter::Checks checks = {}) {
        if (!engine) {
            plant(RoutingSnapshot{.accounts = std::move(accounts)});
            start();
        }
        adapter = std::make_unique<NativeCLIAdapter>(io.get_executor(), product, engine, root(product),
                                                     std::move(checks), adapterFacilities());
        run(io, adapter->setPaused(false));
        return *adapter;
    }

    WorkTarget reserve(const AccountContext& account, unsigned reservation = 40) {
        return run(io,
                   adapter->createSession(account, workspace, AgentExecutionSurface::cli, uuid(reservation)));
    }

    // The detail of a thrown CodexQueueError, "invalid: " or "unavailable: " and the text of a
    // Refusal, what() of another error, "" when the operation succeeded.
    template <class T>
    std::string refusalOf(asio::awaitable<T> operation) {
        try {
            run(io, std::move(operation));
            return "";
        } catch (const CodexQueueError& error) {
            return error.detail();
        } catch (const Refusal& failure) {
            return std::string(failure.kind() == Refusal::Kind::invalid ? "invalid: " : "unavailable: ") +
                   failure.what();
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    std::filesystem::path runFolder(AgentProduct product, const Uuid& runID) const {
        return root(product) / "runs" / runID.lowercaseText();
    }

    std::optional<NativeRunRecord> runRecord(AgentProduct product, const Uuid& runID) const {
        return OwnedSnapshotFile<NativeRunRecord>(runFolder(product, runID) / "launch.json").read();
    }

    void plantSessions(AgentProduct product, const std::vector<NativeSessionRecord>& sessions) const {
        OwnedSnapshotFile<std::vector<NativeSessionRecord>>(root(product) / "sessions.json").write(sessions);
    }

    std::string sessionsBytes(AgentProduct product) const {
        std::ifstream file(root(product) / "sessions.json");
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }

    // The start records the fake tool logged, oldest first.
    std::vector<nlohmann::json> starts(AgentProduct product) const {
        std::ifstream log(product == AgentProduct::codex ? codexFolder / "codex-log.jsonl"
                                                         : tools / "claude-log.jsonl");
        std::vector<nlohmann::json> records;
        for (std::string line; std::getline(log, line);)
            records.push_back(nlohmann::json::parse(line).at("start"));
        return records;
    }

    // Runs the loop until the condition holds, or gives up on a hang.
    bool eventually(const std::function<bool()>& condition) {
        return testing::eventually(condition, [this] {
            io.restart();
            io.run_for(std::chrono::milliseconds(10));
        });
    }

    // The fake's run: `opening` at its start, then, once the release file exists, `closing`. Set
    // before the adapter starts, which takes the environment.
    void script(const std::string& opening, const std::string& closing) {
        std::ofstream(folder / "opening.jsonl", std::ios::binary) << opening;
        std::ofstream(folder / "closing.jsonl", std::ios::binary) << closing;
        environment["FAKE_RUN_STREAM"] = (folder / "opening.jsonl").string();
        environment["FAKE_RUN_FINISH"] = (folder / "closing.jsonl").string();
        environment["FAKE_RUN_WAIT_FOR"] = release.string();
    }

    static std::string claudeOpening() {
        return R"({"type":"system","subtype":"init","session_id":")" + sessionID + "\"}\n" +
               R"({"type":"assistant","session_id":")" + sessionID + "\"}\n";
    }
    static std::string claudeResult(const std::string& text) {
        return R"({"type":"result","subtype":"success","is_error":false,"result":")" + text +
               R"(","session_id":")" + sessionID + "\"}\n";
    }

    static bool processGone(int pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

    // Lets the scripted run finish and waits until its process is reaped.
    void finish(int pid) {
        std::ofstream(release) << "go";
        EXPECT_TRUE(eventually([&] { return processGone(pid); })) << "the tool was not reaped";
    }

    CodexWorkState observed(const WorkTarget& target, const AccountContext& account) {
        return run(io, adapter->observe(target, account));
    }
};

} // namespace corvane::testing
