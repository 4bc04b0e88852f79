// The Codex backend over scripted Codex profiles, the real routing engine, the fake codex tool and a
// fake desktop.
#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/core/PlatformWording.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "networking/codex/CodexControlSocket.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "networking/codex/ExecutableFingerprint.hpp"
#include "networking/codex/ExecutableFingerprintCache.hpp"
#include "tests/app/AppTestSupport.hpp"
#include "tests/app/worker/WorkerFixture.hpp"
#include "tests/support/NpmCodexLayout.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::codexExecutionBackendTests {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::uuid;

// Two chat ids that parse as UUIDs, in upper case as a reader may report them.
const std::string chatA = "0E5B3C1A-4F3B-4C47-9F0D-6B7C1D2E3F40";
const std::string chatB = "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D";

// The Codex conversation a key names, as the backend is given it.
CodexConversation codexChat(std::string_view key) {
    return *ConversationRef::fromKey(key).codexConversation();
}
const std::string lowerA = "0e5b3c1a-4f3b-4c47-9f0d-6b7c1d2e3f40";

class CodexExecutionBackendTest : public testing::WorkerFixture {
public:
    // A copy of the fake tool in a folder of its own, numbered.
    std::string otherTool(std::size_t n) const {
        const fs::path copy = tools / ("copy-" + std::to_string(n)) / "codex";
        if (!fs::exists(copy)) {
            fs::create_directories(copy.parent_path());
            fs::copy_file(executable, copy);
        }
        return copy.string();
    }

    CodexThreadState chat(const std::string& id, std::optional<std::string> project = std::nullopt) const {
        CodexThreadState state{.id = ConversationRef::fromKey(id)};
        state.workspace = std::move(project);
        state.phase = "idle";
        return state;
    }
};

// A desktop where no Codex desktop app can run, as Linux's is. Were it asked about a running app,
// it would say that one holds the executable; the calls it was asked are counted.
class DesktopWithoutApp final : public CodexDesktopPort {
public:
    bool appReachable() const override { return false; }
    bool interactive() const override { return true; }
    asio::awaitable<bool> holdsExecutable(std::string) const override {
        ++appQuestions;
        co_return true;
    }
    asio::awaitable<void> openChat(CodexConversationReference, std::string, std::string) const override {
        ++openings;
        co_return;
    }

    mutable int appQuestions = 0;
    mutable int openings = 0;
};

TEST_F(CodexExecutionBackendTest, ReadersAreKeyedByProfileAndRefusedForGoodOnceClosed) {
    startWorker({});
    const auto first = run(io, pool->reader(configuration()));
    EXPECT_EQ(run(io, pool->reader(configuration())), first);
    // The same home written with a trailing "/" is another profile.
    ContinuationConfiguration trailing = configuration();
    trailing.codexHome += "/";
    const auto second = run(io, pool->reader(trailing));
    EXPECT_NE(second, first);
    ASSERT_EQ(profiles.made.size(), 2u);
    EXPECT_EQ(profiles.made[0], std::pair(executable, codexHome));
    EXPECT_EQ(profiles.made[1], std::pair(executable, codexHome + "/"));

    run(io, pool->close());
    EXPECT_TRUE(profiles.at(codexHome).closed);
    EXPECT_TRUE(profiles.at(codexHome + "/").closed);
    // Even the cached profile is refused now.
    EXPECT_EQ(failureOf(pool->reader(configuration())), "unavailable: Codex readers are stopped");
}

// Who owns a chat of the configured profile, by the routing engine's accounts.
struct OwnerCase {
    std::string name;
    std::vector<std::string> natives;         // one account per entry, all on the Codex home
    std::vector<std::optional<double>> dates; // their identity verification, seconds after the clock
    std::optional<std::string> source;        // the chat's observation source
    bool ambiguous;
    std::optional<unsigned> owner; // the index of the owning account
};

TEST_F(CodexExecutionBackendTest, TheOwnerOfAChatIsItsOnlyBindingsLatestVerifiedAccount) {
    const std::vector<OwnerCase> cases{
        {"two bindings", {"acct-1", "acct-2"}, {10.0, 20.0}, std::nullopt, true, std::nullopt},
        {"two bindings seen by the native service",
         {"acct-1", "acct-2"},
         {10.0, 20.0},
         "nativeService",
         false,
         1},
        {"one binding, latest verified", {"acct-1", "acct-1"}, {std::nullopt, 5.0}, std::nullopt, false, 1},
        {"one binding, equal dates", {"acct-1", "acct-1"}, {5.0, 5.0}, std::nullopt, false, 0},
        {"no candidate", {}, {}, std::nullopt, false, std::nullopt},
    };
    for (const OwnerCase& ownerCase : cases) {
        SCOPED_TRACE(ownerCase.name);
        std::vector<AccountContext> accounts;
        for (std::size_t index = 0; index < ownerCase.natives.size(); ++index) {
            AccountContext account =
                desktopAccount(static_cast<unsigned>(index + 1), ownerCase.natives[index], codexHome);
            // Each its own local account for routing, whatever its native binding.
            account.executable = otherTool(index);
            if (ownerCase.dates[index])
                account.identityVerifiedAt = clock.now().advanced(*ownerCase.dates[index]);
            accounts.push_back(std::move(account));
        }
        startWorker(accounts);
        CodexThreadState read = chat(chatA);
        read.observationSource = ownerCase.source;
        read.accountContextID = uuid(77); // as the reader reported it
        profiles.at(codexHome).scanned.threads = {read};
        profiles.at(codexHome).chats[chatA] = read;

        const ContinuationScan scan = run(io, pool->discoverScan(configuration()));
        ASSERT_EQ(scan.threads.size(), 1u);
        const CodexThreadState& stamped = scan.threads.front();
        if (ownerCase.ambiguous) {
            EXPECT_FALSE(stamped.known);
            EXPECT_EQ(stamped.issue, CodexExecutionBackend::ambiguousInScan);
            EXPECT_EQ(stamped.accountContextID, uuid(77));
            EXPECT_EQ(failureOf(pool->workState(codexChat(chatA), configuration())),
                      "unavailable: " + std::string(CodexExecutionBackend::ambiguousChat));
            continue;
        }
        EXPECT_TRUE(stamped.known);
        const std::optional<Uuid> owner =
            ownerCase.owner ? std::optional(accounts[*ownerCase.owner].id) : std::nullopt;
        // Without a candidate the scan keeps what was read, a single read clears it.
        EXPECT_EQ(stamped.accountContextID, owner ? owner : uuid(77));
        EXPECT_EQ(run(io, pool->workState(codexChat(chatA), configuration())).accountContextID, owner);
    }
}

TEST_F(CodexExecutionBackendTest, OnlyAdditionalProfilesThatStillReportTheirAccountAreRegisteredAndScanned) {
    const std::string packaged = (folder / "Other.app/Contents/Resources/codex-cli/bin/codex").string();
    fs::create_directories(fs::path(packaged).parent_path());
    fs::copy_file(executable, packaged);
    AccountContext good = desktopAccount(1, "acct-good", base + "/good");
    AccountContext otherAccount = desktopAccount(2, "acct-other", base + "/other-account");
    AccountContext otherOrganization = desktopAccount(3, "acct-org", base + "/other-organization");
    otherOrganization.scope = AccountScope::organization;
    otherOrganization.organizationID = "org-1";
    // Its executable resolves, but the companion its fingerprint needs is missing.
    AccountContext unreadable = desktopAccount(4, "acct-unreadable", base + "/unreadable");
    unreadable.executable = packaged;
    AccountContext disabled = desktopAccount(5, "acct-disabled", base + "/disabled");
    disabled.enabled = false;
    startWorker({good, otherAccount, otherOrganization, unreadable, disabled});

    profiles.at(codexHome).scanned.threads = {chat(chatA)};
    profiles.at(good.dataRoot).account = signedIn("acct-good");
    profiles.at(good.dataRoot).scanned.threads = {chat(chatA, base + "/project"), chat(chatB)};
    profiles.at(otherAccount.dataRoot).account = signedIn("acct-someone-else");
    profiles.at(otherOrganization.dataRoot).account = signedIn("acct-org", "org-2");
    profiles.at(unreadable.dataRoot).account = signedIn("acct-unreadable");
    profiles.at(disabled.dataRoot).account = signedIn("acct-disabled");

    const ContinuationScan scan = run(io, pool->discoverScan(configuration()));
    ASSERT_EQ(scan.threads.size(), 3u);
    EXPECT_EQ(scan.threads[0].id.key(), chatA);
    const std::string prefix = "codex-context:" + good.id.lowercaseText() + ":";
    EXPECT_EQ(scan.threads[1].id.key(), prefix + "0e5b3c1a-4f3b-4c47-9f0d-6b7c1d2e3f40");
    EXPECT_EQ(scan.threads[2].id.key(), prefix + "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");
    EXPECT_EQ(scan.threads[1].accountContextID, good.id);
    // Only a chat whose workspace is known carries an identity.
    ASSERT_TRUE(scan.threads[1].identity);
    EXPECT_EQ(scan.threads[1].identity->accountID, "acct-good");
    EXPECT_EQ(scan.threads[1].identity->conversationID, "0e5b3c1a-4f3b-4c47-9f0d-6b7c1d2e3f40");
    EXPECT_EQ(scan.threads[1].identity->dataRoot, good.dataRoot);
    EXPECT_FALSE(scan.threads[2].identity);

    for (const AccountContext* skipped : {&otherAccount, &otherOrganization, &unreadable, &disabled})
        EXPECT_EQ(profiles.at(skipped->dataRoot).scans, 0) << skipped->dataRoot;
    const RoutingSnapshot snapshot = run(io, routing->snapshot());
    std::vector<Uuid> observed;
    for (const AccountObservation& observation : snapshot.observations)
        observed.push_back(observation.accountID);
    EXPECT_EQ(observed, std::vector<Uuid>{good.id});
}

TEST_F(CodexExecutionBackendTest, TheEnginesThreadNeverLooksAtOrFingerprintsAnExecutable) {
    // The blocking executor is held: a loop that nothing runs yet.
    asio::io_context blocking;
    auto held = asio::make_work_guard(blocking);
    std::vector<std::thread::id> digested;
    auto fingerprints = std::make_shared<ExecutableFingerprintCache>([&](const fs::path& path) {
        digested.push_back(std::this_thread::get_id());
        return ExecutableFingerprint::file(path);
    });
    AccountContext additional = desktopAccount(1, "acct-extra", base + "/extra");
    additional.transportFingerprint = ExecutableFingerprint::codex(additional.executable);
    startWorker({additional});
    CodexExecutionBackend::Services services = poolServices(profiles.factory(), routing);
    services.blocking = blocking.get_executor();
    services.fingerprints = fingerprints;
    pool = std::make_shared<CodexExecutionBackend>(io.get_executor(), std::move(services));
    profiles.at(additional.dataRoot).account = signedIn("acct-extra");
    profiles.at(additional.dataRoot).scanned.threads = {chat(chatA)};

    const auto discovered = testing::spawn(io, pool->discoverScan(configuration()));
    testing::drain(io);
    EXPECT_FALSE(discovered->done) << "the discovery went on without the blocking executor";
    EXPECT_TRUE(digested.empty());
    EXPECT_TRUE(profiles.made.empty()) << "no executable was resolved";

    std::thread worker([&] { blocking.run(); });
    const std::thread::id blockingThread = worker.get_id();
    ASSERT_TRUE(testing::runUntil(io, [&] { return discovered->done; }));
    held.reset();
    worker.join();
    ASSERT_FALSE(discovered->error);
    ASSERT_EQ(discovered->value->threads.size(), 1u);
    EXPECT_EQ(digested, std::vector<std::thread::id>{blockingThread})
        << "fingerprinted once, off the engines' thread";
    const RoutingSnapshot snapshot = run(io, routing->snapshot());
    ASSERT_EQ(snapshot.observations.size(), 1u);
    EXPECT_EQ(snapshot.observations[0].capability,
              (AgentCapability{true, "Native context delivery qualified"}));

    // The next discovery finds the build unchanged: nothing is read again.
    std::thread again([&] {
        auto busy = asio::make_work_guard(blocking);
        blocking.restart();
        blocking.run_for(testing::hangLimit());
    });
    const auto rediscovered = testing::spawn(io, pool->discoverScan(configuration()));
    ASSERT_TRUE(testing::runUntil(io, [&] { return rediscovered->done; }));
    blocking.stop();
    again.join();
    EXPECT_EQ(digested.size(), 1u);
}

// An observe of an additional profile's chat looks at its control socket and the chat's workspace
// on the blocking executor only. That executor is a loop the test steps, and the socket and the
// workspace (a link) are there only while it runs a step: had the engines' thread looked at them,
// it would have found neither. While the observe waits, that thread answers other commands.
TEST_F(CodexExecutionBackendTest, TheEnginesThreadLooksAtNoFileOfAnObserveAndAnswersMeanwhile) {
    asio::io_context blocking;
    auto held = asio::make_work_guard(blocking);
    const AccountContext additional = desktopAccount(1, "acct-extra", base + "/extra");
    startWorker({additional});
    CodexExecutionBackend::Services services = poolServices(profiles.factory(), routing);
    services.blocking = blocking.get_executor();
    pool = std::make_shared<CodexExecutionBackend>(io.get_executor(), std::move(services));
    desktopRunning();
    const std::string scopedKey =
        ScopedCodexThread::make(additional.id, CodexConversationReference{chatA}).key();
    const fs::path project = base + "/project";
    const fs::path link = base + "/link";
    fs::create_directories(project);
    profiles.at(additional.dataRoot).chats[lowerA] = chat(chatA, link.string());
    const fs::path socket = CodexControlSocket::path(additional.dataRoot);
    const auto blockingStep = [&] {
        testing::writeDesktopFile(socket, "");
        fs::create_directory_symlink(project, link);
        const std::size_t ran = blocking.poll_one();
        fs::remove(socket);
        fs::remove(link);
        return ran;
    };

    const auto observed = testing::spawn(io, pool->observe(codexChat(scopedKey), configuration()));
    testing::drain(io);
    EXPECT_FALSE(observed->done) << "the observe went on without the blocking executor";
    // The backend's strand and the routing engine answer meanwhile.
    EXPECT_EQ(run(io, pool->resolveAccount(codexChat(scopedKey), configuration())).nativeID,
              CodexConversationReference{lowerA});
    const std::optional<AccountContext> matched =
        run(io, routing->matching(AgentProduct::codex, additional.dataRoot, std::nullopt));
    ASSERT_TRUE(matched);
    EXPECT_EQ(matched->id, additional.id);
    EXPECT_FALSE(observed->done);

    while (!observed->done && blockingStep() > 0)
        testing::drain(io);
    ASSERT_TRUE(observed->done) << "the observe waits for something else";
    if (observed->error)
        std::rethrow_exception(observed->error);
    EXPECT_EQ(observed->value->thread.id.key(), scopedKey);
    ASSERT_TRUE(observed->value->thread.identity);
    EXPECT_EQ(observed->value->thread.identity->workspace, fs::canonical(project).string());
}

TEST_F(CodexExecutionBackendTest, AnAdditionalProfileFoundThroughNpmsLinkIsReadAndQueuedThroughTheLink) {
    const testing::NpmCodexLayout npm =
        testing::NpmCodexLayout::project(tools / "npm", "0.169.0", executable);
    AccountContext additional = desktopAccount(1, "acct-1", base + "/extra");
    additional.executable = fs::canonical(npm.script).string();
    additional.launchPath = npm.link.string();
    additional.transportFingerprint = ExecutableFingerprint::codex(npm.link.string());
    startWorker({additional});
    desktopRunning();
    WorkAllowance signedInAccount = fresh(clock.now());
    signedInAccount.accountPlan = "pro";
    profiles.at(additional.dataRoot).account = signedInAccount;
    profiles.at(additional.dataRoot).scanned.threads = {chat(chatA, base + "/project")};
    profiles.at(additional.dataRoot).chats[lowerA] = chat(chatA, base + "/project");

    const ContinuationScan scan = run(io, pool->discoverScan(configuration()));
    ASSERT_EQ(scan.threads.size(), 1u);
    // Its identity names the installation; its profile runs by the link.
    ASSERT_TRUE(scan.threads[0].identity);
    EXPECT_EQ(scan.threads[0].identity->executable, additional.executable);
    EXPECT_EQ(profiles.made.back(), std::pair(npm.link.string(), additional.dataRoot));
    EXPECT_EQ(run(io, routing->snapshot()).observations.at(0).capability,
              (AgentCapability{true, "Native context delivery qualified"}));
    EXPECT_EQ(run(io, pool->allowance(*scan.threads[0].identity, configuration())).accountID, "acct-1");

    testing::writeDesktopFile(CodexControlSocket::path(additional.dataRoot), "");
    testing::runToEnd(io,
                      pool->deliver(*scan.threads[0].id.codexConversation(), "Continue.", configuration()));
    std::ifstream log(npm.native.parent_path() / "codex-log.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(log, line)) << "the native program did not start";
    const nlohmann::json started = nlohmann::json::parse(line).at("start");
    EXPECT_EQ(started.at("argv"),
              nlohmann::json({"queue", "--thread=" + lowerA, "--message=Continue.", "--resume"}));
    EXPECT_EQ(started.at("codexHome"), additional.dataRoot);
}

TEST_F(CodexExecutionBackendTest, ObservingNeedsTheRunningAppAndForAnAdditionalProfileItsControlSocket) {
    const AccountContext additional = desktopAccount(1, "acct-extra", base + "/extra");
    startWorker({additional});
    const std::string scopedKey =
        ScopedCodexThread::make(additional.id, CodexConversationReference{chatA}).key();
    CodexThreadState state = chat(chatA);
    profiles.at(additional.dataRoot).chats[lowerA] = state;

    EXPECT_EQ(failureOf(pool->observe(codexChat(scopedKey), configuration())),
              "unavailable: " + std::string(CodexExecutionBackend::guiNotRunning));
    desktopRunning();
    EXPECT_EQ(failureOf(pool->observe(codexChat(scopedKey), configuration())),
              "unavailable: " + std::string(CodexExecutionBackend::controlSocketMissing));

    testing::writeDesktopFile(CodexControlSocket::path(additional.dataRoot), "");
    // The phase text maps to its phase, any other text to unknown.
    const std::vector<std::pair<std::optional<std::string>, CodexWorkState::Phase>> phases{
        {"running", CodexWorkState::Phase::running},
        {"interrupted", CodexWorkState::Phase::interrupted},
        {"paused", CodexWorkState::Phase::unknown},
        {std::nullopt, CodexWorkState::Phase::unknown}};
    for (const auto& [text, phase] : phases) {
        state.phase = text;
        profiles.at(additional.dataRoot).chats[lowerA] = state;
        const CodexWorkState observed = run(io, pool->observe(codexChat(scopedKey), configuration()));
        EXPECT_EQ(observed.phase, phase) << text.value_or("(none)");
        EXPECT_EQ(observed.thread.id.key(), scopedKey);
        EXPECT_EQ(observed.thread.accountContextID, additional.id);
    }
}

// A chat is unloaded by the app-server of the profile that holds it, under the id that profile
// knows it by: a chat of the configured profile in the configured home, an additional account's
// scoped chat in that account's home, by its native id.
TEST_F(CodexExecutionBackendTest, AChatIsUnloadedByTheProfileThatHoldsIt) {
    const AccountContext additional = desktopAccount(1, "acct-extra", base + "/extra");
    startWorker({additional});
    profiles.at(codexHome).chats[chatB] = chat(chatB);
    profiles.at(additional.dataRoot).chats[lowerA] = chat(chatA);

    EXPECT_TRUE(run(io, pool->unloadThread(codexChat(chatB), configuration())));
    const std::string scopedKey =
        ScopedCodexThread::make(additional.id, CodexConversationReference{chatA}).key();
    EXPECT_TRUE(run(io, pool->unloadThread(codexChat(scopedKey), configuration())));
    EXPECT_EQ(profiles.at(codexHome).unloaded, std::vector<std::string>{chatB});
    EXPECT_EQ(profiles.at(additional.dataRoot).unloaded, std::vector<std::string>{lowerA});
}

// A continuation waits at the opening of its chat while neither the desktop app nor the daemon
// that stands in for it runs; on Linux its reason is the sentence that the scan says too.
TEST_F(CodexExecutionBackendTest, OpeningAChatWithoutTheDesktopSaysHowToStartIt) {
    startWorker({});
    const std::string waiting = builtForTheMac
                                    ? "Unlock the original account and open the supported Codex Desktop app"
                                    : std::string(codexDaemonNotRunning);
    // The chat is one of the default Codex home, which the desktop shows.
    ContinuationConfiguration configured = configuration();
    configured.codexHome = (folder / "home" / ".codex").string();
    fs::create_directories(configured.codexHome);
    EXPECT_EQ(failureOf(pool->openThread(codexChat(chatA), configured)), "unavailable: " + waiting);
    EXPECT_TRUE(workspace->opens.empty());
}

// A delivery that finds neither the desktop app nor the daemon (which may have stopped since the
// chat was read) starts nothing; on Linux its reason is the sentence that says how to start it.
TEST_F(CodexExecutionBackendTest, DeliveryWithoutTheDesktopSaysHowToStartIt) {
    startWorker({});
    try {
        run(io, pool->deliver(codexChat(chatA), "Continue.", configuration()));
        ADD_FAILURE() << "delivered without a desktop";
    } catch (const Refusal& refusal) {
        EXPECT_FALSE(builtForTheMac);
        EXPECT_EQ(refusal.kind(), Refusal::Kind::unsent);
        EXPECT_EQ(refusal.what(), codexDaemonNotRunning);
    } catch (const CodexQueueError& error) {
        EXPECT_TRUE(builtForTheMac);
        EXPECT_EQ(error.detail(), CodexExecutionBackend::desktopNotReady);
    }
    EXPECT_TRUE(starts(AgentProduct::codex).empty());
}

TEST_F(CodexExecutionBackendTest, DeliveryRunsTheQueueCommandInTheResolvedHomeOnlyOnAnInteractiveDesktop) {
    startWorker({});
    desktopRunning();
    session->interactive = false;
    try {
        run(io, pool->deliver(codexChat(chatA), "Continue.", configuration()));
        ADD_FAILURE() << "delivered on a locked desktop";
    } catch (const CodexQueueError& error) {
        EXPECT_EQ(error.kind(), CodexQueueError::Kind::couldNotRun);
        EXPECT_EQ(error.detail(), CodexExecutionBackend::desktopNotReady);
        // On Linux the daemon runs here: the sentence asks only for the unlock.
        if (!builtForTheMac) {
            EXPECT_EQ(error.what(),
                      std::string("Could not start codex: Your user session is locked; the message "
                                  "waits unsent until you unlock it (the Codex app-server daemon "
                                  "is running)"));
        }
    }
    EXPECT_TRUE(starts(AgentProduct::codex).empty());

    session->interactive = true;
    // An executable that is gone by now starts nothing, which the failure proves.
    ContinuationConfiguration gone = configuration();
    gone.executable = base + "/gone/codex";
    try {
        run(io, pool->deliver(codexChat(chatA), "Continue.", gone));
        ADD_FAILURE() << "delivered through a missing executable";
    } catch (const CodexQueueError& error) {
        EXPECT_EQ(error, CodexQueueError::setup(CodexConnectionIssue::Kind::executableMissing));
    }
    testing::runToEnd(io, pool->deliver(codexChat(chatA), "-x Continue.", configuration()));
    const std::vector<nlohmann::json> started = starts(AgentProduct::codex);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].at("argv"),
              nlohmann::json({"queue", "--thread=" + chatA, "--message=-x Continue.", "--resume"}));
    EXPECT_EQ(started[0].at("codexHome"), codexHome);
}

// A dispatch's program is resolved once, as the dispatch begins: its read and its send run the
// executable found then, though PATH names another one by the time they run; a read outside a
// dispatch resolves its own.
TEST_F(CodexExecutionBackendTest, TheStepsOfADispatchRunTheExecutableItsProgramFoundAsItBegan) {
    startWorker({});
    desktopRunning();
    const std::string first = otherTool(1);
    const std::string second = otherTool(2);
    profiles.at(codexHome).chats[chatA] = chat(chatA);
    ContinuationConfiguration onPath = configuration();
    onPath.executable = ""; // the first codex on PATH
    std::optional<CodexProgram> program;
    {
        const testing::ScopedEnvironment path("PATH", fs::path(first).parent_path().string());
        program = run(io, pool->program(codexChat(chatA), onPath));
    }
    const testing::ScopedEnvironment path("PATH", fs::path(second).parent_path().string());
    EXPECT_EQ(program->executable(), first);

    run(io, pool->workState(codexChat(chatA), onPath, program));
    EXPECT_EQ(profiles.made.back().first, first);
    run(io, pool->workState(codexChat(chatA), onPath));
    EXPECT_EQ(profiles.made.back().first, second);

    testing::runToEnd(io,
                      pool->deliverAdmitted(codexChat(chatA), "Continue.", onPath, std::nullopt, program));
    const auto queued = [](const std::string& tool) {
        return fs::exists(fs::path(tool).parent_path() / "codex-log.jsonl");
    };
    EXPECT_TRUE(queued(first));
    EXPECT_FALSE(queued(second));
}

// The queue command's "--thread" reads a text that is no conversation id as a conversation's name;
// a chat named so is never given to it, and the refusal proves nothing was sent.
TEST_F(CodexExecutionBackendTest, AChatNotNamedByItsConversationIDIsNeverQueued) {
    startWorker({});
    desktopRunning();
    for (const std::string name : {"Fix the build", "-t my thread", "0e5b3c1a-4f3b-4c47-9f0d"}) {
        try {
            run(io, pool->deliver(CodexConversationReference{name}, "Continue.", configuration()));
            ADD_FAILURE() << "queued to " << name;
        } catch (const CodexQueueError& error) {
            EXPECT_EQ(error,
                      CodexQueueError::couldNotRun(std::string(CodexExecutionBackend::noConversationID)));
        }
    }
    EXPECT_TRUE(starts(AgentProduct::codex).empty());
}

TEST_F(CodexExecutionBackendTest, DeliveryToAScopedChatIsAdmittedFirstAndRefusalsProveNothingWasSent) {
    AccountContext additional = desktopAccount(1, "acct-extra", base + "/extra");
    startWorker({additional});
    desktopRunning();
    const std::string scopedKey =
        ScopedCodexThread::make(additional.id, CodexConversationReference{chatA}).key();
    // The profile reports no account: its allowance cannot be read, so the admission never runs.
    try {
        run(io, pool->deliver(codexChat(scopedKey), "Continue.", configuration()));
        ADD_FAILURE() << "delivered without admission";
    } catch (const CodexQueueError& error) {
        EXPECT_EQ(error.kind(), CodexQueueError::Kind::couldNotRun);
        EXPECT_EQ(error.detail(), "Codex account is unavailable");
    }
    EXPECT_TRUE(starts(AgentProduct::codex).empty());
    EXPECT_EQ(failureOf(pool->deliver(codexChat("codex-context:" + uuid(9).lowercaseText() + ":" +
                                                "0e5b3c1a-4f3b-4c47-9f0d-6b7c1d2e3f40"),
                                      "Continue.", configuration())),
              "unavailable: The target account context is unavailable");
}

// Where no desktop app can run, the daemon alone stands for the desktop: nothing is asked about a
// running app (which the desktop answers on the interface thread), so observing, delivering and
// opening a chat go by the daemon alone.
TEST_F(CodexExecutionBackendTest, WhereNoDesktopAppCanRunOnlyTheDaemonIsLookedFor) {
    startWorker({});
    const auto desktop = std::make_shared<DesktopWithoutApp>();
    CodexExecutionBackend::Services services = poolServices(profiles.factory(), routing);
    services.desktop = desktop;
    pool = std::make_shared<CodexExecutionBackend>(io.get_executor(), std::move(services));
    profiles.at(codexHome).chats[chatA] = chat(chatA);

    EXPECT_EQ(failureOf(pool->observe(codexChat(chatA), configuration())),
              "unavailable: " + std::string(CodexExecutionBackend::guiNotRunning));
    EXPECT_THROW(run(io, pool->deliver(codexChat(chatA), "Continue.", configuration())), std::exception);
    EXPECT_TRUE(starts(AgentProduct::codex).empty());

    const fs::path socket = CodexControlSocket::path(codexHome);
    fs::create_directories(socket.parent_path());
    asio::local::stream_protocol::acceptor daemon(io,
                                                  asio::local::stream_protocol::endpoint(socket.string()));
    EXPECT_EQ(run(io, pool->observe(codexChat(chatA), configuration())).thread.id.key(), chatA);
    testing::runToEnd(io, pool->deliver(codexChat(chatA), "Continue.", configuration()));
    EXPECT_EQ(starts(AgentProduct::codex).size(), 1u);
    run(io, pool->openThread(codexChat(chatA), configuration()));
    EXPECT_EQ(desktop->appQuestions, 0);
    EXPECT_EQ(desktop->openings, 0);
}

// The account that a dispatch admitted for the send goes with the message: a scoped chat of that
// account is not admitted again, while an answer naming another account does not count.
TEST_F(CodexExecutionBackendTest, ADeliveryAdmittedForItsScopedAccountIsNotAdmittedAgain) {
    const AccountContext additional = desktopAccount(1, "acct-extra", base + "/extra");
    startWorker({additional});
    desktopRunning();
    fs::create_directories(additional.dataRoot);
    const CodexConversation scoped =
        codexChat(ScopedCodexThread::make(additional.id, CodexConversationReference{chatA}).key());
    // The profile reports no account: an admission fails, and nothing is sent.
    EXPECT_THROW(run(io, pool->deliverAdmitted(scoped, "Continue.", configuration(), uuid(7))),
                 CodexQueueError);
    EXPECT_TRUE(starts(AgentProduct::codex).empty());
    EXPECT_EQ(profiles.at(additional.dataRoot).allowanceReads, 1);

    testing::runToEnd(io, pool->deliverAdmitted(scoped, "Continue.", configuration(), additional.id));
    EXPECT_EQ(profiles.at(additional.dataRoot).allowanceReads, 1);
    const std::vector<nlohmann::json> started = starts(AgentProduct::codex);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].at("argv"),
              nlohmann::json({"queue", "--thread=" + lowerA, "--message=Continue.", "--resume"}));
    EXPECT_EQ(started[0].at("codexHome"), additional.dataRoot);
}

TEST_F(CodexExecutionBackendTest, AKeyThatOnlyLooksScopedIsNoKeyTheBackendCanBeGiven) {
    startWorker({});
    // Taken for a chat of the configured profile, it would be handed to the codex tool.
    EXPECT_FALSE(ConversationRef::parse("codex-context:not-a-uuid:" + chatA));
    AgentTargetIdentity cursor;
    cursor.provider = AgentProvider::cursor;
    EXPECT_EQ(run(io, pool->readiness(cursor)), (AgentCapability{true, "Execution adapter is ready"}));
}

} // namespace
} // namespace corvane::codexExecutionBackendTests
