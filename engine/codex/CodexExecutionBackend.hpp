#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/ContinuationScan.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/agents/AgentChats.hpp"
#include "engine/codex/CodexAccountScope.hpp"
#include "engine/codex/CodexBuildFingerprints.hpp"
#include "engine/codex/CodexDesktopPort.hpp"
#include "engine/codex/CodexDesktopPresence.hpp"
#include "engine/codex/CodexExecutables.hpp"
#include "engine/codex/CodexProfileReader.hpp"
#include "engine/codex/CodexProfileReaders.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexConnectionSetup.hpp"
#include "networking/codex/CodexProgram.hpp"
#include "platform/async/Actor.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

class AccountRoutingEngine;
class ExecutableFingerprintCache;

// Whether the allowance was read for the account: its native account id, and its organisation
// for an organisation account.
bool reportsAccount(const WorkAllowance& allowance, const AccountContext& account);

// The execution backend of Codex desktop conversations, for every Codex account the worker knows.
// It scans the configured profile and stamps each chat with the account that owns it
// (CodexChatOwner), adds the chats of every additional desktop account under account-scoped keys
// ("codex-context:<account>:<chat>", CodexAccountScope), reads and observes one chat, delivers a
// message through the codex tool's "queue" command after the account's fresh allowance was
// admitted, reads allowances, and opens a chat in the desktop app. Its parts: the profiles'
// readers (CodexProfileReaders), the executables' builds (CodexBuildFingerprints) and the desktop
// (CodexDesktopPresence).
//
// On this system the Codex command-line tool's app-server daemon stands in for the running
// desktop app: a home whose control socket ("app-server-control/app-server-control.sock") leads
// to a listening socket of the user counts as a running desktop app holding the executable, as
// does, where a desktop app can run, a running "com.openai.codex" application whose bundle holds
// it.
//
// An account's profile runs the executable by the path it was found or chosen by (its
// `launchPath`), whose name is what the executable check reads; its canonical `executable` only
// names the installation.
//
// An actor: its readers change only on its strand. Whatever looks at files or sockets (resolving
// a selection, fingerprinting an account's build, making a profile's reader, making homes and
// workspaces canonical, the control sockets), the session, and the queue command, an awaited
// child, run on the blocking executor, so the strand's thread never stats or reads a file; each
// wait lets other operations of the backend run, so close() may overtake a discovery, which then
// skips the additional profiles it has not reached, and a delivery, which then sends nothing. The
// backend may be destroyed while operations are in flight: each holds the backend's state and
// its parts until it has ended.
class CodexExecutionBackend final : public Actor, public AgentChats<CodexConversation> {
public:
    struct Services {
        CodexProfileReaderFactory makeReader;
        // Consulted for account contexts; absent, the backend knows no accounts.
        std::shared_ptr<AccountRoutingEngine> routing;
        // The user's desktop.
        std::shared_ptr<const CodexDesktopPort> desktop;
        // Threads on which blocking work (resolving and fingerprinting executables, the queue
        // command) runs.
        boost::asio::any_io_executor blocking;
        // The clock dates the allowance readings.
        EngineFacilities facilities;
        // The queue command's time limit.
        double queueTimeout = 30;
        // The fingerprints kept while their executables are unchanged; one of its own when absent.
        std::shared_ptr<ExecutableFingerprintCache> fingerprints = nullptr;
    };

    // A key resolved to the profile that serves it.
    using Resolved = CodexResolvedConversation;

    static constexpr std::string_view readersStopped = CodexProfileReaders::stopped;
    static constexpr std::string_view ambiguousInScan =
        platformText("Legacy chat account is ambiguous; native GUI identity is required");
    static constexpr std::string_view ambiguousChat =
        platformText("Legacy chat account is ambiguous; verify it in the native GUI");
    static constexpr std::string_view contextUnavailable = CodexAccountScope::contextUnavailable;
    static constexpr std::string_view guiNotRunning =
        platformText("The selected Codex/ChatGPT GUI must be running");
    static constexpr std::string_view controlSocketMissing =
        platformText("Additional account needs its existing GUI control socket");
    static constexpr std::string_view desktopNotReady =
        platformText("Unlock the original account and open the selected Codex Desktop app");
    static constexpr std::string_view profileAccountChanged = "Profile account changed";
    static constexpr std::string_view noConversationID =
        "The chat is not named by its Codex conversation ID; choose the chat again";
    static constexpr std::string_view sessionUnanswered =
        "The login session manager did not answer in time, so nothing was sent; the message waits and is "
        "tried again";

    CodexExecutionBackend(const boost::asio::any_io_executor& executor, Services services);
    // Closes as close() does, on the strand and without waiting: the profiles' readers shut their
    // connections down, so that an operation in flight, which holds the backend's state, ends
    // early and the readers' children are reaped. A queue command already running is left to end
    // on its own, since stopping it would leave its delivery uncertain; one not yet started is not
    // started any more.
    ~CodexExecutionBackend();
    CodexExecutionBackend(const CodexExecutionBackend&) = delete;
    CodexExecutionBackend& operator=(const CodexExecutionBackend&) = delete;

    // The reader of the configuration's profile, made on first use and kept. Throws
    // Refusal (unavailable) "Codex readers are stopped" once the backend is closed, and
    // the CodexConnectionIssue of an executable selection that resolves to nothing.
    //
    // Here and below, `within` is the program that the caller's run of steps (one dispatch)
    // began with (program()): the executable selections of the operation are resolved within it,
    // so that every step of the run runs the executable resolved as it began. Without one, the
    // operation resolves its own in the setup as the system has it now.
    boost::asio::awaitable<std::shared_ptr<CodexProfileReader>>
    reader(ContinuationConfiguration configuration, std::optional<CodexProgram> within = std::nullopt);
    // reader(), but nothing in place of the CodexConnectionIssue: the refresh looks for Codex on
    // every pass, and a machine without it is no error there.
    boost::asio::awaitable<std::shared_ptr<CodexProfileReader>>
    installedReader(ContinuationConfiguration configuration);
    // Closes the backend for good: every later reader() fails; each cached reader is closed in turn.
    boost::asio::awaitable<void> close();
    // Drops every cached reader's connections; the readers stay.
    boost::asio::awaitable<void> reconnect();

    // The configured profile's scan with each chat stamped with its owning account, followed by
    // the scoped chats of every enabled additional Codex account whose profile still reports that
    // account (each such account is registered as discovered first). A failure while visiting an
    // additional account skips it.
    boost::asio::awaitable<ContinuationScan> discoverScan(ContinuationConfiguration configuration);
    // discoverScan(), but nothing in place of the configured profile's CodexConnectionIssue.
    boost::asio::awaitable<std::optional<ContinuationScan>>
    installedDiscoverScan(ContinuationConfiguration configuration);
    // The profile, account and native chat id of a conversation: the configuration unchanged, no
    // account and the id itself for a conversation of the configured profile.
    boost::asio::awaitable<Resolved> resolveAccount(CodexConversation thread,
                                                    ContinuationConfiguration configuration);
    // The program a dispatch to the conversation runs: the executable selection of its profile,
    // resolved once as the dispatch begins, in the setup as the system has it then. What does
    // not resolve is kept as its CodexConnectionIssue, for the step that runs it to throw. Throws
    // what resolveAccount() throws.
    boost::asio::awaitable<CodexProgram> program(CodexConversation thread,
                                                 ContinuationConfiguration configuration);
    // One chat read through its profile and stamped with its owning account.
    boost::asio::awaitable<CodexThreadState> workState(CodexConversation thread,
                                                       ContinuationConfiguration configuration,
                                                       std::optional<CodexProgram> within = std::nullopt);
    // Opens the chat in the desktop app when it belongs to the configured profile and an app, not
    // the daemon alone, serves that profile.
    boost::asio::awaitable<void> openThread(CodexConversation thread, ContinuationConfiguration configuration,
                                            std::optional<CodexProgram> within = std::nullopt);
    // Has the app-server of the conversation's profile unload the conversation when it holds it
    // loaded (CodexStateReader::unload), so that the user's own Codex can go on with it once the
    // turn sent to it is over; whether the app-server held it.
    boost::asio::awaitable<bool> unloadThread(CodexConversation thread,
                                              ContinuationConfiguration configuration);
    // The allowance of the conversation's profile; for a scoped conversation the profile must
    // still report its account ("Profile account changed").
    boost::asio::awaitable<WorkAllowance> checkProfileAccount(CodexConversation thread,
                                                              ContinuationConfiguration configuration);

    // The Codex command-line adapter's usage reading: the account's allowance read through its
    // profile, checked to still be that account ("Native account changed"), then registered as
    // discovered with the routing engine.
    boost::asio::awaitable<WorkAllowance> nativeUsage(AccountContext account);

    // The executable the selection resolves to, with its canonical form. Throws
    // CodexConnectionIssue.
    boost::asio::awaitable<FoundExecutable>
    executable(std::string selection, std::optional<CodexProgram> within = std::nullopt) const;
    // The fingerprint of the account's executable build: CodexBuildFingerprints::fingerprint.
    boost::asio::awaitable<std::string> fingerprint(AccountContext account,
                                                    ContinuationConfiguration configuration,
                                                    std::optional<CodexProgram> within = std::nullopt) const;
    // Whether the account's Codex desktop delivery is qualified for its current executable build:
    // CodexBuildFingerprints::deliveryCapability.
    boost::asio::awaitable<AgentCapability>
    deliveryCapability(std::optional<AccountContext> account, ContinuationConfiguration configuration,
                       std::optional<CodexProgram> within = std::nullopt) const;

    // AgentChats.
    boost::asio::awaitable<std::vector<CodexThreadState>>
    discover(ContinuationConfiguration configuration) override;
    // The desktop checks, then the chat's work state.
    boost::asio::awaitable<CodexWorkState> observe(CodexConversation thread,
                                                   ContinuationConfiguration configuration) override;
    // Sends one message into the chat with the codex tool's "queue" command. Whatever fails
    // before the command runs (reader, allowance, admission, the desktop not ready) is thrown as
    // CodexQueueError::couldNotRun, proving nothing was sent, except that on Linux a daemon that
    // does not answer is Refusal (unsent) with codexDaemonNotRunning; the command's own
    // CodexQueueError passes through. A conversation of the configured profile must be named by
    // its conversation id: the tool reads any other text as a conversation's name, so such a
    // text is refused as couldNotRun (noConversationID) before anything is looked at.
    boost::asio::awaitable<void> deliver(CodexConversation thread, std::string message,
                                         ContinuationConfiguration configuration) override;
    // deliver() of a message whose dispatch admitted an account for it already: a scoped
    // conversation of that very account is not admitted again.
    boost::asio::awaitable<void> deliverAdmitted(CodexConversation thread, std::string message,
                                                 ContinuationConfiguration configuration,
                                                 std::optional<Uuid> admitted,
                                                 std::optional<CodexProgram> within = std::nullopt);
    // The allowance read through the profile of the target's data root and executable.
    boost::asio::awaitable<WorkAllowance> allowance(AgentTargetIdentity identity,
                                                    ContinuationConfiguration configuration) override;
    boost::asio::awaitable<WorkAllowance> allowance(AgentTargetIdentity identity,
                                                    ContinuationConfiguration configuration,
                                                    std::optional<CodexProgram> within);
    // Qualified for every target: "Execution adapter is ready".
    boost::asio::awaitable<AgentCapability> readiness(AgentTargetIdentity identity) override;

private:
    // What the operations use, held by every operation until it ends (see the .cpp).
    struct Core;

    std::shared_ptr<Core> core_;
};

} // namespace corvane
