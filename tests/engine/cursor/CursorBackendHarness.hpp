#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Clock.hpp"
#include "domain/cursor/CursorAccount.hpp"
#include "domain/cursor/CursorManagedRun.hpp"
#include "domain/cursor/CursorRegistryState.hpp"
#include "domain/hook/HookRequest.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "storage/cursor/CursorInstallation.hpp"
#include "storage/cursor/CursorRegistry.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/SequentialIdSource.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane::testing {

// A Cursor execution backend over a temporary home, driven on the test's own loop: a manual
// clock, an account reader and chat readers whose answers the test sets, and the registry file
// the backend keeps under the home's support folder.
class CursorHome;

class CursorBackendHarness {
public:
    // Cursor's agent tool as the test sets it: the harness's account (after `whileReadingAccount`,
    // unless `accountFailure`), always to be tried; it creates no chat. A test overrides what it
    // exercises.
    class CLITool : public CursorCLITool {
    public:
        explicit CLITool(CursorBackendHarness& harness)
            : harness_(harness) {}
        boost::asio::awaitable<CursorAccount> account() override;
        std::optional<std::string> unavailability() const override { return std::nullopt; }
        boost::asio::awaitable<std::string> createChat(CursorAccount, std::string) override;

    private:
        CursorBackendHarness& harness_;
    };
    // Cursor's chat stores as the test sets them: `sessions`, `selectedConversation`, every desktop
    // chat a draft, and the installation's desktop inventory.
    class ChatStore : public CursorChatStore {
    public:
        explicit ChatStore(CursorBackendHarness& harness)
            : harness_(harness) {}
        boost::asio::awaitable<std::vector<CodexWorkState>> sessions(CursorAccount) override;
        boost::asio::awaitable<std::optional<std::string>> selectedDesktopConversation() override;
        std::set<std::string> desktopConversationIDs() const override;
        bool isDesktopDraft(const AgentTargetIdentity&) const override { return true; }

    private:
        CursorBackendHarness& harness_;
    };
    // Cursor's desktop app as the test sets it: every chat preflights as `probe`; it delivers and
    // creates nothing, as without desktop automation.
    class DesktopApp : public CursorDesktopApp {
    public:
        explicit DesktopApp(CursorBackendHarness& harness)
            : harness_(harness) {}
        boost::asio::awaitable<AgentCapability> preflight(AgentTargetIdentity) override;
        boost::asio::awaitable<void> deliver(AgentTargetIdentity, std::string text,
                                             std::optional<Date>) override;
        boost::asio::awaitable<AgentTargetIdentity> createChat(CursorDesktopPreparation) override;

    protected:
        CursorBackendHarness& harness_;
    };
    // Every target's allowance reads as eligible for the signed-in account (after
    // `whileReadingUsage`, when set).
    class EligibleAllowance : public CursorAllowanceReader {
    public:
        explicit EligibleAllowance(CursorBackendHarness& harness)
            : harness_(harness) {}
        boost::asio::awaitable<WorkAllowance> read(CursorAccount signedIn, AgentTargetIdentity) override;

    private:
        CursorBackendHarness& harness_;
    };

    static constexpr std::string_view email = "alice@example.com";
    static constexpr std::string_view conversation = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";

    CursorBackendHarness();

    TemporaryDirectory home;
    std::filesystem::path workspace;
    CursorInstallation installation;
    std::filesystem::path root;
    std::shared_ptr<testing::ManualClock> clock;
    std::shared_ptr<testing::SequentialIdSource> idSource =
        std::make_shared<testing::SequentialIdSource>(testing::firstDrawnId);
    boost::asio::io_context io;
    CursorAccount account;

    // What the injected readers answer.
    int accountReads = 0;
    std::optional<std::string> accountFailure;
    // Awaited by each account reading before it answers, to hold a refresh under way.
    std::function<boost::asio::awaitable<void>()> whileReadingAccount;
    std::vector<CodexWorkState> sessions;
    std::optional<std::string> selectedConversation;
    AgentCapability probe{true, "Composer ready"};

    std::shared_ptr<CursorExecutionBackend> backend;

    // The clock and ids the backend is built with, and the user running the test.
    EngineFacilities facilities() const;

    CursorRegistry registry() const;
    CursorRegistryState stored() const { return registry().load(); }
    // Changes the registry file (before the backend starts, or behind its back).
    void store(const std::function<void(CursorRegistryState&)>& change) const;
    // Records the account as the bound one.
    void authorize() const;
    // Cursor's desktop app in `cursor` signed in to the account, bound, with the desktop chat
    // observed running turn "gen-1" from this process as the app.
    void openSignedInDesktop(CursorHome& cursor);

    // The test's agent tool, chat stores and desktop app.
    CursorBackendConnections readers();
    // The connections of an approval check on the desktop: the signed-in account's included usage
    // reads as eligible (after `whileReadingUsage`, when set), and a desktop delivery lands in
    // `delivered` instead of Cursor.
    CursorBackendConnections eligibleDesktop();
    std::function<asio::awaitable<void>()> whileReadingUsage;
    std::vector<std::string> delivered;
    // Cursor's app shows the desktop chat of `conversation` as the selected one.
    void selectDesktopChat();
    // Builds the backend with the test's agent tool, chat stores and desktop app where the test
    // passes none, on the test's loop unless another executor is given.
    CursorExecutionBackend& start(CursorBackendConnections connections = {},
                                  std::optional<asio::any_io_executor> executor = std::nullopt);

    template <class T>
    T run(asio::awaitable<T> operation) {
        return testing::run(io, std::move(operation));
    }
    void run(asio::awaitable<void> operation) { testing::run(io, std::move(operation)); }

    // A forced refresh, which reads the account now.
    void readAccount() { run(backend->refresh(true)); }

    AgentTargetIdentity cliTarget(std::string_view chat = conversation) const;
    // A command-line hook of the chat from this test process as Cursor's agent.
    HookRequest hook(std::string event, std::optional<std::string> generation = "gen-1",
                     std::string_view chat = conversation) const;
    AgentTargetIdentity desktopTarget(std::string_view chat = conversation) const;
    // A chat of the account in the workspace as the account's chat reader reports it: idle.
    CodexWorkState readChat(std::string_view chat, std::optional<std::string> name,
                            AgentExecutionSurface surface = AgentExecutionSurface::cli) const;
    // A desktop hook of the chat from this test process as Cursor's app, at the account's version.
    HookRequest desktopHook(std::string event, std::optional<std::string> generation = "gen-1",
                            std::string_view chat = conversation) const;
    // Stores the observation that hooks of the request's context would have left for the chat:
    // the request's generation as its latest turn, in the phase, with the messages.
    void storeObservation(const HookRequest& request, const AgentTargetIdentity& target,
                          CodexWorkState::Phase phase, std::vector<CodexObservedMessage> messages = {}) const;
    // Records the hook as sent by this process.
    bool record(const HookRequest& request);
    std::string rejection(const HookRequest& request) { return run(backend->hookRejection(request)); }

    // The managed runs folder of the backend, and a run record in it with its output stream.
    std::filesystem::path runFolder(const Uuid& runID) const;
    void writeRun(const CursorManagedRun& run, const std::vector<std::string>& stream);
};

// The identity of a process that has ended: a pid that no longer names it.
CursorProcessIdentity endedProcess();

} // namespace corvane::testing
