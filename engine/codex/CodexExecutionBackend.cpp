#include "engine/codex/CodexExecutionBackend.hpp"

#include "domain/core/Clock.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "engine/codex/CodexChatOwner.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexConnectionSetup.hpp"
#include "networking/codex/CodexQueueClient.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/async/RunOn.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <filesystem>
#include <iterator>
#include <utility>

namespace corvane {

bool reportsAccount(const WorkAllowance& allowance, const AccountContext& account) {
    if (!allowance.accountID || *allowance.accountID != account.nativeAccountID)
        return false;
    return account.scope != AccountScope::organization ||
           allowance.accountOrganizationID == account.organizationID;
}

// The state of a CodexExecutionBackend and its parts, apart from the backend object: every
// operation holds the core until it has ended, so a backend destroyed while an operation waits on
// a profile's reader, the routing engine, the desktop or a blocking look frees nothing that the
// operation still uses. Used on the backend's strand only; the parts hand their blocking work to
// the blocking executor by value.
struct CodexExecutionBackend::Core {
    explicit Core(Services services)
        : services_(std::move(services))
        , executables_(services_.blocking)
        , readers_(services_.makeReader, services_.blocking)
        , builds_(services_.fingerprints, executables_, services_.blocking)
        , desktop_(services_.desktop, services_.blocking) {}

    // The configuration with the profile of the routing engine's Codex account that the identity
    // names (its data root and canonical executable), which runs by its launch path; the
    // identity's own paths when no account is known for it.
    boost::asio::awaitable<ContinuationConfiguration>
    identityProfile(AgentTargetIdentity identity, ContinuationConfiguration configuration);
    // The reader of the profile's executable and home, the executable resolved within the
    // program a run of steps began with, when there is one.
    boost::asio::awaitable<std::shared_ptr<CodexProfileReader>>
    profileReader(ContinuationConfiguration profile, std::optional<CodexProgram> within);
    // The scan of the configured profile, whose reader its program made, with the chats of every
    // additional account, their executables resolved within that program.
    boost::asio::awaitable<ContinuationScan> discoverOnStrand(std::shared_ptr<CodexProfileReader> configured,
                                                              CodexProgram program,
                                                              ContinuationConfiguration configuration);
    boost::asio::awaitable<Resolved> resolveOnStrand(CodexConversation thread,
                                                     ContinuationConfiguration configuration);
    boost::asio::awaitable<CodexThreadState> workStateOnStrand(CodexConversation thread,
                                                               ContinuationConfiguration configuration,
                                                               std::optional<CodexProgram> within);
    // The chats of one additional account, or nothing when any step fails.
    boost::asio::awaitable<std::vector<CodexThreadState>>
    additionalChats(const AccountContext& account, const ContinuationConfiguration& base,
                    const CodexProgram& within);
    // The scoped chat's account admits the message, with the allowance its profile (run by the
    // program resolved for this send) reads now. Throws CodexQueueError::couldNotRun: nothing
    // was sent.
    boost::asio::awaitable<void> admitScoped(const Resolved& resolved, const CodexProgram& program);
    // Whether the desktop is ready to take the message: the session interactive and the desktop
    // app or the daemon there. Throws Refusal (unsent) codexDaemonNotRunning where the daemon
    // stands in for the app and nothing runs, CodexQueueError::couldNotRun desktopNotReady
    // otherwise.
    boost::asio::awaitable<void> requireDesktopReady(const std::string& executable, const std::string& home);

    Services services_;
    CodexExecutables executables_;
    CodexProfileReaders readers_;
    CodexBuildFingerprints builds_;
    CodexDesktopPresence desktop_;
};

CodexExecutionBackend::CodexExecutionBackend(const boost::asio::any_io_executor& executor, Services services)
    : Actor(executor)
    , core_(std::make_shared<Core>(std::move(services))) {}

CodexExecutionBackend::~CodexExecutionBackend() {
    // Every reader is closed, so that an operation in flight, which holds the core, ends early;
    // the core goes with the last of them.
    boost::asio::co_spawn(
        strand(), [core = std::move(core_)] { return core->readers_.close(); }, boost::asio::detached);
}

namespace {

// Awaits the work of a part of the core off the strand; the core, a parameter kept in the
// coroutine's frame, lives until the work has ended.
template <class T>
boost::asio::awaitable<T> holding(std::shared_ptr<const void> /*core*/, boost::asio::awaitable<T> work) {
    co_return co_await std::move(work);
}

} // namespace

boost::asio::awaitable<std::shared_ptr<CodexProfileReader>>
CodexExecutionBackend::reader(ContinuationConfiguration configuration, std::optional<CodexProgram> within) {
    return onStrand([core = core_, configuration = std::move(configuration), within = std::move(within)]() {
        return core->profileReader(configuration, within);
    });
}

boost::asio::awaitable<std::shared_ptr<CodexProfileReader>>
CodexExecutionBackend::Core::profileReader(ContinuationConfiguration profile,
                                           std::optional<CodexProgram> within) {
    CodexProgram program = co_await executables_.program(profile.executable, std::move(within));
    co_return co_await readers_.of(std::move(program), profile.codexHome);
}

boost::asio::awaitable<std::shared_ptr<CodexProfileReader>>
CodexExecutionBackend::installedReader(ContinuationConfiguration configuration) {
    return onStrand([core = core_, configuration = std::move(configuration)]()
                        -> boost::asio::awaitable<std::shared_ptr<CodexProfileReader>> {
        CodexProgram program = co_await core->executables_.program(configuration.executable);
        auto reader = co_await core->readers_.find(std::move(program), configuration.codexHome);
        auto* found = std::get_if<std::shared_ptr<CodexProfileReader>>(&reader);
        co_return found ? std::move(*found) : nullptr;
    });
}

boost::asio::awaitable<void> CodexExecutionBackend::close() {
    return onStrand([core = core_]() -> boost::asio::awaitable<void> { co_await core->readers_.close(); });
}

boost::asio::awaitable<void> CodexExecutionBackend::reconnect() {
    return onStrand(
        [core = core_]() -> boost::asio::awaitable<void> { co_await core->readers_.reconnect(); });
}

boost::asio::awaitable<ContinuationScan>
CodexExecutionBackend::discoverScan(ContinuationConfiguration configuration) {
    return onStrand([core = core_,
                     configuration = std::move(configuration)]() -> boost::asio::awaitable<ContinuationScan> {
        // One program for the whole scan: PATH and the home folder are read once for it.
        CodexProgram program = co_await core->executables_.program(configuration.executable);
        std::shared_ptr<CodexProfileReader> configured =
            co_await core->readers_.of(program, configuration.codexHome);
        co_return co_await core->discoverOnStrand(std::move(configured), std::move(program), configuration);
    });
}

boost::asio::awaitable<std::optional<ContinuationScan>>
CodexExecutionBackend::installedDiscoverScan(ContinuationConfiguration configuration) {
    return onStrand([core = core_, configuration = std::move(configuration)]()
                        -> boost::asio::awaitable<std::optional<ContinuationScan>> {
        CodexProgram program = co_await core->executables_.program(configuration.executable);
        auto reader = co_await core->readers_.find(program, configuration.codexHome);
        auto* configured = std::get_if<std::shared_ptr<CodexProfileReader>>(&reader);
        if (!configured)
            co_return std::nullopt;
        co_return co_await core->discoverOnStrand(std::move(*configured), std::move(program), configuration);
    });
}

boost::asio::awaitable<ContinuationScan>
CodexExecutionBackend::Core::discoverOnStrand(std::shared_ptr<CodexProfileReader> configured,
                                              CodexProgram program, ContinuationConfiguration configuration) {
    ContinuationScan scan = co_await configured->scan();
    if (!services_.routing)
        co_return scan;
    const std::vector<AccountContext> accounts = (co_await services_.routing->snapshot()).accounts;
    for (CodexThreadState& chat : scan.threads) {
        const CodexChatOwner choice = CodexChatOwner::of(accounts, chat, configuration.codexHome);
        if (choice.ambiguous) {
            chat.known = false;
            chat.issue = std::string(ambiguousInScan);
        } else if (choice.owner) {
            chat.accountContextID = choice.owner->id;
        }
    }
    for (const AccountContext& account : accounts) {
        if (account.product != AgentProduct::codex || !account.enabled ||
            account.dataRoot == configuration.codexHome)
            continue;
        std::vector<CodexThreadState> chats = co_await additionalChats(account, configuration, program);
        std::ranges::move(chats, std::back_inserter(scan.threads));
    }
    co_return scan;
}

boost::asio::awaitable<std::vector<CodexThreadState>> CodexExecutionBackend::Core::additionalChats(
    const AccountContext& account, const ContinuationConfiguration& base, const CodexProgram& within) {
    std::vector<CodexThreadState> chats;
    try {
        const ContinuationConfiguration profileConfiguration = CodexAccountScope::profileOf(base, account);
        const CodexProgram program = co_await executables_.program(profileConfiguration.executable, within);
        const std::shared_ptr<CodexProfileReader> profile =
            co_await readers_.of(program, profileConfiguration.codexHome);
        const WorkAllowance allowance = co_await profile->allowance(services_.facilities.clock->now());
        if (!reportsAccount(allowance, account))
            co_return chats;
        const std::string fingerprint = co_await builds_.fingerprint(account, base, program);
        const AgentCapability capability =
            account.transportFingerprint == fingerprint
                ? AgentCapability{true, "Native context delivery qualified"}
                : AgentCapability{false, std::string(platformText(
                                             "Additional GUI context needs delivery qualification"))};
        const std::optional<WorkAllowance> observed = allowance;
        co_await services_.routing->discovered(account, observed, capability);
        ContinuationScan scan = co_await profile->scan();
        auto scope = [threads = std::move(scan.threads), account] {
            std::vector<CodexThreadState> scoped;
            for (const CodexThreadState& chat : threads)
                scoped.push_back(CodexAccountScope::scope(chat, account));
            return scoped;
        };
        chats = co_await runBlocking(services_.blocking, std::move(scope));
    } catch (const std::exception&) {
        // An additional account that cannot be read, or no longer reports itself, is skipped.
        chats.clear();
    }
    co_return chats;
}

boost::asio::awaitable<CodexExecutionBackend::Resolved>
CodexExecutionBackend::resolveAccount(CodexConversation thread, ContinuationConfiguration configuration) {
    return onStrand([core = core_, thread = std::move(thread), configuration = std::move(configuration)]() {
        return core->resolveOnStrand(thread, configuration);
    });
}

boost::asio::awaitable<CodexExecutionBackend::Resolved>
CodexExecutionBackend::Core::resolveOnStrand(CodexConversation thread,
                                             ContinuationConfiguration configuration) {
    std::vector<AccountContext> accounts;
    if (std::holds_alternative<ScopedCodexThread>(thread)) {
        if (!services_.routing)
            throw Refusal::unavailable(std::string(contextUnavailable));
        accounts = (co_await services_.routing->snapshot()).accounts;
    }
    co_return CodexAccountScope::resolve(thread, std::move(configuration), accounts);
}

boost::asio::awaitable<CodexThreadState>
CodexExecutionBackend::workState(CodexConversation thread, ContinuationConfiguration configuration,
                                 std::optional<CodexProgram> within) {
    return onStrand(
        [core = core_, thread = std::move(thread), configuration = std::move(configuration),
         within = std::move(within)]() { return core->workStateOnStrand(thread, configuration, within); });
}

boost::asio::awaitable<CodexThreadState> CodexExecutionBackend::Core::workStateOnStrand(
    CodexConversation thread, ContinuationConfiguration configuration, std::optional<CodexProgram> within) {
    const Resolved resolved = co_await resolveOnStrand(std::move(thread), std::move(configuration));
    const std::shared_ptr<CodexProfileReader> profile =
        co_await profileReader(resolved.configuration, std::move(within));
    CodexThreadState state = co_await profile->read(resolved.nativeID);
    if (services_.routing) {
        const std::vector<AccountContext> accounts = (co_await services_.routing->snapshot()).accounts;
        const CodexChatOwner choice = CodexChatOwner::of(accounts, state, resolved.configuration.codexHome);
        if (choice.ambiguous)
            throw Refusal::unavailable(std::string(ambiguousChat));
        state.accountContextID = choice.owner ? std::optional(choice.owner->id) : std::nullopt;
    }
    if (!resolved.account)
        co_return state;
    auto scope = [state = std::move(state), account = *resolved.account] {
        return CodexAccountScope::scope(state, account);
    };
    co_return co_await runBlocking(services_.blocking, std::move(scope));
}

boost::asio::awaitable<CodexWorkState>
CodexExecutionBackend::observe(CodexConversation thread, ContinuationConfiguration configuration) {
    return onStrand([core = core_, thread = std::move(thread),
                     configuration = std::move(configuration)]() -> boost::asio::awaitable<CodexWorkState> {
        const Resolved resolved = co_await core->resolveOnStrand(thread, configuration);
        // One program for the desktop checks and the read.
        const CodexProgram program = co_await core->executables_.program(resolved.configuration.executable);
        const std::string& executable = program.executable();
        if (!co_await core->desktop_.running(executable, resolved.configuration.codexHome))
            throw Refusal::unavailable(std::string(guiNotRunning));
        if (resolved.account) {
            // An additional profile must have a control socket of its own.
            auto ownSocket = [root = resolved.account->dataRoot, home = configuration.codexHome] {
                return CodexAccountScope::sameHome(root, home) ||
                       CodexDesktopPresence::controlSocketPresent(root);
            };
            if (!co_await runBlocking(core->services_.blocking, std::move(ownSocket)))
                throw Refusal::unavailable(std::string(controlSocketMissing));
        }
        const CodexThreadState state = co_await core->workStateOnStrand(thread, configuration, program);
        co_return CodexWorkState::observed(state);
    });
}

boost::asio::awaitable<void> CodexExecutionBackend::Core::admitScoped(const Resolved& resolved,
                                                                      const CodexProgram& program) {
    try {
        const std::shared_ptr<CodexProfileReader> profile =
            co_await readers_.of(program, resolved.configuration.codexHome);
        const WorkAllowance allowance = co_await profile->allowance(services_.facilities.clock->now());
        co_await services_.routing->admission(resolved.account->id, allowance);
    } catch (const std::exception& error) {
        // Nothing was sent: the delivery may be tried again.
        throw CodexQueueError::couldNotRun(error.what());
    }
}

boost::asio::awaitable<void> CodexExecutionBackend::Core::requireDesktopReady(const std::string& executable,
                                                                              const std::string& home) {
    const bool interactive = co_await desktop_.interactive();
    // Where the daemon stands in for the desktop app, a desktop that is not ready is told apart
    // from one where nothing runs at all (the daemon may have stopped since the chat was read):
    // the user is then told to start it.
    const bool running = (interactive || !builtForTheMac) && co_await desktop_.running(executable, home);
    if (interactive && running)
        co_return;
    if (!builtForTheMac && !running)
        throw Refusal::unsent(std::string(codexDaemonNotRunning));
    throw CodexQueueError::couldNotRun(std::string(desktopNotReady));
}

boost::asio::awaitable<void> CodexExecutionBackend::deliver(CodexConversation thread, std::string message,
                                                            ContinuationConfiguration configuration) {
    return deliverAdmitted(std::move(thread), std::move(message), std::move(configuration), std::nullopt,
                           std::nullopt);
}

boost::asio::awaitable<void> CodexExecutionBackend::deliverAdmitted(CodexConversation thread,
                                                                    std::string message,
                                                                    ContinuationConfiguration configuration,
                                                                    std::optional<Uuid> admitted,
                                                                    std::optional<CodexProgram> within) {
    return onStrand([core = core_, thread = std::move(thread), message = std::move(message),
                     configuration = std::move(configuration), admitted,
                     within = std::move(within)]() -> boost::asio::awaitable<void> {
        // The queue command's "--thread" takes an id and a conversation's name alike: only an id
        // may reach it, so that no conversation that merely bears the text as its name is given
        // the message. A scoped conversation's id was read as a UUID already.
        if (const auto* plain = std::get_if<CodexConversationReference>(&thread);
            plain && !plain->isConversationID())
            throw CodexQueueError::couldNotRun(std::string(noConversationID));
        const Resolved resolved = co_await core->resolveOnStrand(thread, configuration);
        // The dispatch's program, or one resolved for the send: the admission's reader, the
        // desktop checks and the queue command all run this path.
        const CodexProgram program =
            co_await core->executables_.program(resolved.configuration.executable, within);
        if (resolved.account && core->services_.routing && admitted != resolved.account->id)
            co_await core->admitScoped(resolved, program);
        const auto* executable = std::get_if<std::string>(&program.resolved());
        if (!executable) // nothing was started
            throw CodexQueueError::setup(std::get<CodexConnectionIssue>(program.resolved()));
        co_await core->requireDesktopReady(*executable, resolved.configuration.codexHome);
        // A backend closed meanwhile, or destroyed, starts no command any more: nothing was sent.
        if (!core->readers_.open())
            throw CodexQueueError::couldNotRun(std::string(readersStopped));
        // The child is awaited on the blocking executor, where starting it and its log may block;
        // the strand serves other operations meanwhile. Cancelling this await stops the child and
        // reaps it.
        const CodexQueueClient client(program.setup(), core->services_.queueTimeout,
                                      std::filesystem::path(resolved.configuration.codexHome));
        boost::asio::awaitable<void> queueing =
            client.queueResolved(resolved.nativeID.id, message, *executable);
        co_await runOn(core->services_.blocking, std::move(queueing));
    });
}

boost::asio::awaitable<void> CodexExecutionBackend::openThread(CodexConversation thread,
                                                               ContinuationConfiguration configuration,
                                                               std::optional<CodexProgram> within) {
    return onStrand([core = core_, thread = std::move(thread), configuration = std::move(configuration),
                     within = std::move(within)]() -> boost::asio::awaitable<void> {
        const Resolved resolved = co_await core->resolveOnStrand(thread, configuration);
        auto configured = [home = resolved.configuration.codexHome, own = configuration.codexHome] {
            return CodexAccountScope::sameHome(home, own);
        };
        if (!co_await runBlocking(core->services_.blocking, std::move(configured)))
            co_return;
        // With the command-line tool's daemon standing in for the desktop app there is no app to
        // show the chat in: the queue command delivers alone. Where no app can run, the executable
        // is not even looked for: the send resolves it.
        const bool daemon = co_await core->desktop_.daemonServes(resolved.configuration.codexHome);
        if (daemon && !core->desktop_.appReachable())
            co_return;
        const CodexProgram program =
            co_await core->executables_.program(resolved.configuration.executable, within);
        const std::string& executable = program.executable();
        if (daemon && !co_await core->desktop_.appHolds(executable))
            co_return;
        co_await core->desktop_.openChat(resolved.nativeID, resolved.configuration.codexHome, executable);
    });
}

boost::asio::awaitable<bool> CodexExecutionBackend::unloadThread(CodexConversation thread,
                                                                 ContinuationConfiguration configuration) {
    return onStrand([core = core_, thread = std::move(thread),
                     configuration = std::move(configuration)]() -> boost::asio::awaitable<bool> {
        const Resolved resolved = co_await core->resolveOnStrand(thread, configuration);
        const std::shared_ptr<CodexProfileReader> profile =
            co_await core->profileReader(resolved.configuration, std::nullopt);
        co_return co_await profile->unload(resolved.nativeID);
    });
}

boost::asio::awaitable<ContinuationConfiguration>
CodexExecutionBackend::Core::identityProfile(AgentTargetIdentity identity,
                                             ContinuationConfiguration configuration) {
    configuration.codexHome = identity.dataRoot;
    configuration.executable = identity.executable;
    if (!services_.routing)
        co_return configuration;
    const std::vector<AccountContext> accounts = (co_await services_.routing->snapshot()).accounts;
    const auto account = std::ranges::find_if(accounts, [&](const AccountContext& candidate) {
        return candidate.product == AgentProduct::codex && candidate.owner == identity.owner &&
               candidate.dataRoot == identity.dataRoot && candidate.executable == identity.executable;
    });
    if (account != accounts.end())
        configuration.executable = account->launchExecutable();
    co_return configuration;
}

boost::asio::awaitable<WorkAllowance>
CodexExecutionBackend::allowance(AgentTargetIdentity identity, ContinuationConfiguration configuration) {
    return allowance(std::move(identity), std::move(configuration), std::nullopt);
}

boost::asio::awaitable<WorkAllowance>
CodexExecutionBackend::allowance(AgentTargetIdentity identity, ContinuationConfiguration configuration,
                                 std::optional<CodexProgram> within) {
    return onStrand([core = core_, identity = std::move(identity), configuration = std::move(configuration),
                     within = std::move(within)]() -> boost::asio::awaitable<WorkAllowance> {
        ContinuationConfiguration profile = co_await core->identityProfile(identity, configuration);
        const std::shared_ptr<CodexProfileReader> reader = co_await core->profileReader(profile, within);
        co_return co_await reader->allowance(core->services_.facilities.clock->now());
    });
}

boost::asio::awaitable<WorkAllowance>
CodexExecutionBackend::checkProfileAccount(CodexConversation thread,
                                           ContinuationConfiguration configuration) {
    return onStrand([core = core_, thread = std::move(thread),
                     configuration = std::move(configuration)]() -> boost::asio::awaitable<WorkAllowance> {
        const Resolved resolved = co_await core->resolveOnStrand(thread, configuration);
        const std::shared_ptr<CodexProfileReader> profile =
            co_await core->profileReader(resolved.configuration, std::nullopt);
        WorkAllowance allowance = co_await profile->allowance(core->services_.facilities.clock->now());
        if (resolved.account &&
            (!allowance.accountID || *allowance.accountID != resolved.account->nativeAccountID))
            throw Refusal::unavailable(std::string(profileAccountChanged));
        co_return allowance;
    });
}

boost::asio::awaitable<WorkAllowance> CodexExecutionBackend::nativeUsage(AccountContext account) {
    return onStrand([core = core_, account = std::move(account)]() -> boost::asio::awaitable<WorkAllowance> {
        ContinuationConfiguration own = CodexAccountScope::profileOf({}, account);
        const std::shared_ptr<CodexProfileReader> profile =
            co_await core->profileReader(std::move(own), std::nullopt);
        WorkAllowance allowance = co_await profile->allowance(core->services_.facilities.clock->now());
        if (!reportsAccount(allowance, account))
            throw Refusal::unavailable("Native account changed");
        if (!core->services_.routing)
            throw Refusal::unavailable(std::string(contextUnavailable));
        const std::optional<WorkAllowance> observed = allowance;
        const AgentCapability capability{true, "Native included-usage reader"};
        co_await core->services_.routing->discovered(account, observed, capability);
        co_return allowance;
    });
}

boost::asio::awaitable<FoundExecutable>
CodexExecutionBackend::executable(std::string selection, std::optional<CodexProgram> within) const {
    return holding(core_, core_->executables_.found(std::move(selection), std::move(within)));
}

boost::asio::awaitable<std::string>
CodexExecutionBackend::fingerprint(AccountContext account, ContinuationConfiguration configuration,
                                   std::optional<CodexProgram> within) const {
    return holding(
        core_, core_->builds_.fingerprint(std::move(account), std::move(configuration), std::move(within)));
}

boost::asio::awaitable<AgentCapability>
CodexExecutionBackend::deliveryCapability(std::optional<AccountContext> account,
                                          ContinuationConfiguration configuration,
                                          std::optional<CodexProgram> within) const {
    return holding(core_, core_->builds_.deliveryCapability(std::move(account), std::move(configuration),
                                                            std::move(within)));
}

boost::asio::awaitable<CodexProgram> CodexExecutionBackend::program(CodexConversation thread,
                                                                    ContinuationConfiguration configuration) {
    return onStrand([core = core_, thread = std::move(thread),
                     configuration = std::move(configuration)]() -> boost::asio::awaitable<CodexProgram> {
        const Resolved resolved = co_await core->resolveOnStrand(thread, configuration);
        co_return co_await core->executables_.program(resolved.configuration.executable);
    });
}

boost::asio::awaitable<std::vector<CodexThreadState>>
CodexExecutionBackend::discover(ContinuationConfiguration configuration) {
    ContinuationScan scan = co_await discoverScan(std::move(configuration));
    co_return std::move(scan.threads);
}

boost::asio::awaitable<AgentCapability> CodexExecutionBackend::readiness(AgentTargetIdentity) {
    co_return AgentCapability{true, "Execution adapter is ready"};
}

} // namespace corvane
