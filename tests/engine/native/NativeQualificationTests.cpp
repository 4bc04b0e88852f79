// Qualification of a native account: one run of the fake Codex tool in a fresh repository made by
// the real git, and the fingerprint recorded only for an exact reply from the same executable.
#include "engine/native/NativeExecutionRegistry.hpp"
#include "tests/engine/native/NativeCLIAdapterFixture.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/NpmCodexLayout.hpp"

#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::nativeQualificationTests {
namespace {

using testing::run;
using testing::sessionID;
using testing::uuid;

class NativeQualificationTest : public testing::NativeCLIAdapterFixture {
public:
    AccountContext account = [this] {
        AccountContext unqualified = cliAccount(AgentProduct::codex);
        unqualified.cliTransportFingerprint.reset();
        return unqualified;
    }();

    // The fake answers the qualification with `reply`, in which "$MESSAGE_NONCE" stands for the
    // nonce it was asked for and "$LOWER_MESSAGE_NONCE" for that nonce in lower case.
    void replyWith(const std::string& reply) {
        script(
            R"({"type":"thread.started","thread_id":")" + sessionID + "\"}\n" + R"({"type":"turn.started"})" +
                "\n",
            nlohmann::json{{"type", "item.completed"}, {"item", {{"type", "agent_message"}, {"text", reply}}}}
                    .dump() +
                "\n" + R"({"type":"turn.completed"})" + "\n");
    }

    std::optional<std::string> recordedFingerprint() {
        return registered(account.id).cliTransportFingerprint;
    }

    std::unique_ptr<NativeExecutionRegistry> registry;

    // A resumed Codex adapter (a new one at every call, over the same root) and a registry of it.
    void startRegistry() {
        if (!engine) {
            startAdapter(AgentProduct::codex, {account}, {.usage = usageReader()});
        } else {
            adapter = std::make_shared<NativeCLIAdapter>(
                io.get_executor(), AgentProduct::codex, engine, root(AgentProduct::codex),
                NativeCLIAdapter::Checks{.usage = usageReader()}, adapterFacilities());
            run(io, adapter->setPaused(false));
        }
        registry = std::make_unique<NativeExecutionRegistry>(
            io.get_executor(), *engine, std::vector<std::shared_ptr<NativeAgentAdapter>>{adapter},
            std::vector<std::shared_ptr<NativeCLIAdapter>>{adapter});
    }

    // Qualifies through the registry (git runs as a child, so the loop runs until it is done),
    // lets the fake answer and discovers, which reconciles.
    void qualifyAndDiscover() {
        std::filesystem::remove(release);
        const std::size_t started = starts(AgentProduct::codex).size();
        const auto qualifying = testing::spawn(io, registry->qualify(account.id, "/ignored"));
        ASSERT_TRUE(eventually([&] { return qualifying->done; }));
        if (qualifying->error)
            std::rethrow_exception(qualifying->error);
        ASSERT_TRUE(eventually([&] { return starts(AgentProduct::codex).size() > started; }));
        finish(starts(AgentProduct::codex).back().at("pid").get<int>());
        run(io, registry->discover());
    }

    std::vector<std::filesystem::path> qualificationFolders() const {
        std::vector<std::filesystem::path> folders;
        std::error_code missing;
        for (const auto& entry :
             std::filesystem::directory_iterator(root(AgentProduct::codex) / "qualifications", missing))
            folders.push_back(entry.path());
        return folders;
    }
};

TEST_F(NativeQualificationTest, AnExactReplyFromTheSameExecutableQualifiesDelivery) {
    replyWith("$MESSAGE_NONCE\n  ");
    startRegistry();
    qualifyAndDiscover();

    const auto folders = qualificationFolders();
    ASSERT_EQ(folders.size(), 1u);
    const std::vector<CodexWorkState> sessions = run(io, adapter->sessions(account));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].workspace, folders[0].string());
    EXPECT_EQ(sessions[0].thread.isQualification, true);
    EXPECT_TRUE(Uuid::parse(folders[0].filename().string()));
    EXPECT_EQ(std::filesystem::status(folders[0]).permissions(), std::filesystem::perms::owner_all);
    const testing::ProgramRun revParse = testing::runProgram(
        "/usr/bin/git",
        {.arguments = {"-C", folders[0].string(), "rev-parse"}, .environment = {{"PATH", "/usr/bin:/bin"}}},
        folder.path());
    EXPECT_EQ(revParse.status, 0) << "a git work tree";

    const nlohmann::json start = starts(AgentProduct::codex).back();
    EXPECT_EQ(start.at("workingDirectory"), folders[0].string());
    const std::string message = start.at("argv").back();
    ASSERT_TRUE(message.starts_with("Reply exactly CORVANE-NATIVE-"));
    const std::string nonce = message.substr(std::string("Reply exactly ").size(), 15 + 36);
    EXPECT_EQ(message, "Reply exactly " + nonce + ". Use no tools and do no other work.");
    EXPECT_EQ(Uuid::parse(nonce.substr(15))->text(), nonce.substr(15)) << "upper case";
    const std::filesystem::directory_iterator runs(root(AgentProduct::codex) / "runs");
    const std::optional<NativeRunRecord> record =
        OwnedSnapshotFile<NativeRunRecord>(runs->path() / "launch.json").read();
    EXPECT_EQ(record->qualificationNonce, nonce);

    const std::string fingerprint = ExecutableFingerprint::file(account.executable);
    EXPECT_EQ(recordedFingerprint(), fingerprint);
    AccountContext stored = registered(account.id);
    EXPECT_EQ(run(io, adapter->capabilities(stored)).delivery,
              (AgentCapability{true, "Owned CLI delivery qualified for this executable"}));

    std::ofstream(account.executable, std::ios::app | std::ios::binary) << '\0';
    EXPECT_EQ(run(io, adapter->capabilities(stored)).delivery,
              (AgentCapability{false, "Native delivery needs qualification"}));
    run(io, registry->discover());
    EXPECT_EQ(run(io, adapter->capabilities(registered(account.id))).delivery,
              (AgentCapability{false, "Native delivery needs qualification"}))
        << "a changed executable is not recorded again";
}

// The Codex CLI as npm installs it: its "codex" is a link to a script that starts the native
// program. What a qualification records is the fingerprint of the installed CLI (the script, its
// version and the native program), the very one that the later checks of its runs compare.
TEST_F(NativeQualificationTest, AnNpmInstalledCLIIsQualifiedByTheFingerprintOfTheWholeInstall) {
    const testing::NpmCodexLayout npm =
        testing::NpmCodexLayout::project(folder / "npm", "0.169.0", tools / "codex");
    // Registered as an account is: the canonical path, and the link it was found as.
    account.executable = std::filesystem::canonical(npm.script).string();
    account.launchPath = npm.link.string();
    codexFolder = npm.native.parent_path();
    replyWith("$MESSAGE_NONCE");
    startRegistry();
    qualifyAndDiscover();

    const std::string installed = ExecutableFingerprint::codex(npm.link.string());
    ASSERT_NE(installed, ExecutableFingerprint::file(npm.link)) << "more than the script";
    EXPECT_EQ(recordedFingerprint(), installed);
    const std::filesystem::directory_iterator runs(root(AgentProduct::codex) / "runs");
    EXPECT_EQ(OwnedSnapshotFile<NativeRunRecord>(runs->path() / "launch.json").read()->executableFingerprint,
              installed);
    EXPECT_EQ(run(io, adapter->capabilities(registered(account.id))).delivery,
              (AgentCapability{true, "Owned CLI delivery qualified for this executable"}));
}

TEST_F(NativeQualificationTest, OnlyTheNonceItselfIsAnAnswer) {
    for (const char* reply : {"$LOWER_MESSAGE_NONCE", "The answer is $MESSAGE_NONCE."}) {
        replyWith(reply);
        startRegistry();
        qualifyAndDiscover();
        EXPECT_EQ(recordedFingerprint(), std::nullopt) << reply;
    }
}

TEST_F(NativeQualificationTest, APausedAdapterQualifiesNothing) {
    plant(RoutingSnapshot{.accounts = {account}});
    start();
    NativeCLIAdapter paused(io.get_executor(), AgentProduct::codex, engine, root(AgentProduct::codex),
                            {.usage = usageReader()}, adapterFacilities());
    EXPECT_EQ(refusalOf(paused.qualify(account, workspace)),
              "unavailable: Resume Corvane before native qualification");
    EXPECT_FALSE(std::filesystem::exists(root(AgentProduct::codex) / "qualifications"));
}

TEST_F(NativeQualificationTest, AGitThatHangsIsStoppedAtItsLimitWhileTheAdapterAnswers) {
    const std::filesystem::path git = folder / "hanging-git";
    std::ofstream(git) << "#!/bin/sh\nexec sleep 60\n";
    std::filesystem::permissions(git, std::filesystem::perms::owner_all);
    plant(RoutingSnapshot{.accounts = {account}});
    start();
    adapter = std::make_shared<NativeCLIAdapter>(
        io.get_executor(), AgentProduct::codex, engine, root(AgentProduct::codex),
        NativeCLIAdapter::Checks{.usage = usageReader()}, adapterFacilities(),
        NativeCLIAdapter::QualificationTools{.git = git, .gitTimeLimit = std::chrono::milliseconds(300)});
    run(io, adapter->setPaused(false));

    const auto qualifying = testing::spawn(io, adapter->qualify(account, workspace));
    EXPECT_EQ(run(io, adapter->gateRevision()), 1) << "the adapter answers while git runs";
    ASSERT_TRUE(eventually([&] { return qualifying->done; }));
    ASSERT_TRUE(qualifying->error);
    try {
        std::rethrow_exception(qualifying->error);
    } catch (const Refusal& failure) {
        EXPECT_STREQ(failure.what(), "Cannot prepare isolated native qualification repository");
    } catch (...) {
        ADD_FAILURE() << "another failure";
    }
    EXPECT_TRUE(starts(AgentProduct::codex).empty());
}

// The adapter goes while git, which never ends on its own, prepares a qualification's repository:
// git is stopped and reaped, and the qualification ends into the adapter's state, which it still
// holds, without starting a run.
TEST_F(NativeQualificationTest, DestroyingTheAdapterInTheMiddleOfAQualificationStopsGitAndEndsIt) {
    const std::filesystem::path git = folder / "silent-git";
    const std::filesystem::path started = folder / "git-pid";
    std::ofstream(git) << "#!/bin/sh\necho $$ > '" << started.string() << ".part'\nmv '" << started.string()
                       << ".part' '" << started.string() << "'\nexec sleep 3600\n";
    std::filesystem::permissions(git, std::filesystem::perms::owner_all);
    plant(RoutingSnapshot{.accounts = {account}});
    start();
    // As in the application, the adapter's strand and its blocking work run on pools of their own.
    asio::thread_pool pool(1);
    asio::thread_pool blocking(1);
    // A time limit the test never reaches: only the adapter's end stops git.
    adapter = std::make_shared<NativeCLIAdapter>(
        pool.get_executor(), blocking.get_executor(), AgentProduct::codex, engine, root(AgentProduct::codex),
        NativeCLIAdapter::Checks{.usage = usageReader()}, adapterFacilities(),
        NativeCLIAdapter::QualificationTools{.git = git, .gitTimeLimit = std::chrono::hours(1)});
    testing::blockOn(pool.get_executor(), adapter->setPaused(false));

    // The routing engine's admission runs on the test's loop, which eventually() runs.
    std::future<WorkTarget> qualifying =
        testing::launch(pool.get_executor(), adapter->qualify(account, workspace));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(started); }));
    int pid = 0;
    std::ifstream(started) >> pid;
    ASSERT_GT(pid, 0);
    adapter.reset();

    ASSERT_TRUE(eventually(
        [&] { return qualifying.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    try {
        qualifying.get();
        ADD_FAILURE() << "the qualification went on";
    } catch (const Refusal& failure) {
        EXPECT_STREQ(failure.what(), "Cannot prepare isolated native qualification repository");
    }
    EXPECT_TRUE(eventually([&] { return processGone(pid); })) << "git is stopped and reaped";
    EXPECT_TRUE(starts(AgentProduct::codex).empty());
}

} // namespace
} // namespace corvane::nativeQualificationTests
