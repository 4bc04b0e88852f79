#include "engine/codex/CodexExecutionBackend.hpp"

#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexConnectionSetup.hpp"
#include "networking/codex/CodexControlSocket.hpp"
#include "networking/codex/CodexQueueClient.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "networking/codex/ExecutableFingerprintCache.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/async/RunOn.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

namespace corvane {
namespace {

// Which account owns a chat of a profile, among the routing engine's accounts.
struct ChatOwner {
    bool ambiguous = false;
    std::optional<AccountContext> owner{};
};

// The accounts of the chat's product on the home (compared as written) are its candidates. Two
// different native bindings among them make the chat ambiguous, unless the native service itself
// observed it; otherwise the latest verified candidate owns it, the earlier one in the engine's
// order on equal dates.
ChatOwner owningAccount(const std::vector<AccountContext>& accounts, const CodexThreadState& chat,
                        std::string_view home) {
    const AgentProduct product = chat.product.value_or(AgentProduct::codex);
    std::vector<const AccountContext*> candidates;
    std::set<std::string> bindings;
    for (const AccountContext& account : accounts) {
        if (account.product != product || account.dataRoot != home)
            continue;
        candidates.push_back(&account);
        bindings.insert(account.nativeAccountID + ":" + account.organizationID.value_or(""));
    }
    if (bindings.size() > 1 && chat.observationSource != "nativeService")
        return {.ambiguous = true};
    const AccountContext* owner = nullptr;
    for (const AccountContext* candidate : candidates) {
        const double verified =
            candidate->identityVerifiedAt ? candidate->identityVerifiedAt->secondsSinceReferenceDate : -1e300;
        const double best = owner && owner->identityVerifiedAt
                                ? owner->identityVerifiedAt->secondsSinceReferenceDate
                                : -1e300;
        if (!owner || verified > best)
            owner = candidate;
    }
    return {.ambiguous = false, .owner = owner ? std::optional(*owner) : std::nullopt};
}

// The caller's configuration with the account's profile, run by the path the account's
// executable was found by.
ContinuationConfiguration profileOf(ContinuationConfiguration configuration, const AccountContext& account) {
    configuration.codexHome = account.dataRoot;
    configuration.executable = account.launchExecutable();
    return configuration;
}

// The account's path for the executable check, or, for an account kept from before launch paths
// were, the configured executable when that leads to the account's canonical one. Blocking.
std::string checkedPath(const AccountContext& account, const std::string& configured) {
    const CodexConnectionSetup setup = CodexConnectionSetup::current();
    const std::string& own = account.launchExecutable();
    if (account.launchPath || std::holds_alternative<std::string>(setup.resolve(own)))
        return own;
    const auto found = setup.resolve(configured);
    if (const auto* path = std::get_if<std::string>(&found); path && platform::canonicalPath(*path) == own)
        return *path;
    return own;
}

// What a scoped chat's identity is made with: the account's paths are canonical already, so only
// the chat's workspace is looked at. Blocking.
std::string canonicalUnlessAccountPath(std::string_view path, const AccountContext& account) {
    if (path == account.dataRoot || path == account.executable)
        return std::string(path);
    return platform::canonicalPath(path);
}

// A path's canonical form; any other text as it is. Blocking.
std::string canonicalHome(const std::string& home) {
    return home.starts_with('/') ? platform::canonicalPath(home) : home;
}

// Whether the two homes are one folder. Blocking.
bool sameHome(const std::string& a, const std::string& b) {
    return canonicalHome(a) == canonicalHome(b);
}

// Whether something, a link or a socket, is at the control socket's path of the home. Blocking.
bool controlSocketPresent(const std::string& home) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(CodexControlSocket::path(home), error));
}

} // namespace

bool reportsAccount(const WorkAllowance& allowance, const AccountContext& account) {
    if (!allowance.accountID || *allowance.accountID != account.nativeAccountID)
        return false;
    return account.scope != AccountScope::organization ||
           allowance.accountOrganizationID == account.organizationID;
}

CodexExecutionBackend::CodexExecutionBackend(const boost::asio::any_io_executor& executor, Services services)
    : Actor(executor)
    , services_(std::move(services))
    , fingerprints_(services_.fingerprints ? services_.fingerprints
                                           : std::make_shared<ExecutableFingerprintCache>()) {}

boost::asio::awaitable<std::variant<std::shared_ptr<CodexProfileReader>, CodexConnectionIssue::Kind>>
CodexExecutionBackend::profileReader(ContinuationConfiguration configuration) {
    if (closed_)
        throw Refusal::unavailable(std::string(readersStopped));
    // Named before it is awaited: GCC 12 destroys a capturing temporary of a co_await twice.
    auto resolve = [selection = configuration.executable] {
        return CodexConnectionSetup::current().resolve(selection);
    };
    const auto resolved = co_await runBlocking(services_.blocking, std::move(resolve));
    // Closed while the executable was looked at: no reader is made any more.
    if (closed_)
        throw Refusal::unavailable(std::string(readersStopped));
    if (const auto* issue = std::get_if<CodexConnectionIssue::Kind>(&resolved))
        co_return *issue;
    const std::string& executable = std::get<std::string>(resolved);
    const std::string key = executable + "|" + configuration.codexHome;
    if (const auto cached = readers_.find(key); cached != readers_.end())
        co_return cached->second;
    // A reader looks at its home as it is made: it is made on the blocking executor. Another
    // operation may have made the profile's reader meanwhile; the first one made is kept.
    auto make = [makeReader = services_.makeReader, executable, home = configuration.codexHome] {
        return makeReader(executable, std::filesystem::path(home));
    };
    std::shared_ptr<CodexProfileReader> made = co_await runBlocking(services_.blocking, std::move(make));
    if (closed_)
        throw Refusal::unavailable(std::string(readersStopped));
    co_return readers_.try_emplace(key, std::move(made)).first->second;
}

boost::asio::awaitable<std::shared_ptr<CodexProfileReader>>
CodexExecutionBackend::readerOnStrand(ContinuationConfiguration configuration) {
    auto reader = co_await profileReader(std::move(configuration));
    if (const auto* issue = std::get_if<CodexConnectionIssue::Kind>(&reader))
        throw CodexConnectionIssue(*issue);
    co_return std::get<std::shared_ptr<CodexProfileReader>>(std::move(reader));
}

boost::asio::awaitable<std::string>
CodexExecutionBackend::resolvedExecutable(ContinuationConfiguration configuration) const {
    auto resolve = [selection = std::move(configuration.executable)] {
        return CodexConnectionSetup::current().executable(selection);
    };
    co_return co_await runBlocking(services_.blocking, std::move(resolve));
}

boost::asio::awaitable<std::shared_ptr<CodexProfileReader>>
CodexExecutionBackend::reader(ContinuationConfiguration configuration) {
    return onStrand([this, configuration = std::move(configuration)]()
                        -> boost::asio::awaitable<std::shared_ptr<CodexProfileReader>> {
        co_return co_await readerOnStrand(configuration);
    });
}

boost::asio::awaitable<std::shared_ptr<CodexProfileReader>>
CodexExecutionBackend::installedReader(ContinuationConfiguration configuration) {
    return onStrand([this, configuration = std::move(configuration)]()
                        -> boost::asio::awaitable<std::shared_ptr<CodexProfileReader>> {
        auto reader = co_await profileReader(configuration);
        auto* found = std::get_if<std::shared_ptr<CodexProfileReader>>(&reader);
        co_return found ? std::move(*found) : nullptr;
    });
}

boost::asio::awaitable<void> CodexExecutionBackend::close() {
    return onStrand([this]() -> boost::asio::awaitable<void> {
        closed_ = true;
        // Closed before the first reader is, so that nothing gets a reader meanwhile.
        const auto readers = std::exchange(readers_, {});
        for (const auto& [key, reader] : readers)
            co_await reader->close();
    });
}

boost::asio::awaitable<void> CodexExecutionBackend::reconnect() {
    return onStrand([this]() -> boost::asio::awaitable<void> {
        const auto readers = readers_;
        for (const auto& [key, reader] : readers)
            co_await reader->reconnect();
    });
}

boost::asio::awaitable<ContinuationScan>
CodexExecutionBackend::discoverScan(ContinuationConfiguration configuration) {
    return onStrand(
        [this, configuration = std::move(configuration)]() -> boost::asio::awaitable<ContinuationScan> {
            std::shared_ptr<CodexProfileReader> configured = co_await readerOnStrand(configuration);
            co_return co_await discoverOnStrand(std::move(configured), configuration);
        });
}

boost::asio::awaitable<std::optional<ContinuationScan>>
CodexExecutionBackend::installedDiscoverScan(ContinuationConfiguration configuration) {
    return onStrand([this, configuration = std::move(
                               configuration)]() -> boost::asio::awaitable<std::optional<ContinuationScan>> {
        auto reader = co_await profileReader(configuration);
        auto* configured = std::get_if<std::shared_ptr<CodexProfileReader>>(&reader);
        if (!configured)
            co_return std::nullopt;
        co_return co_await discoverOnStrand(std::move(*configured), configuration);
    });
}

boost::asio::awaitable<ContinuationScan>
CodexExecutionBackend::discoverOnStrand(std::shared_ptr<CodexProfileReader> configured,
                                        ContinuationConfiguration configuration) {
    ContinuationScan scan = co_await configured->scan();
    if (!services_.routing)
        co_return scan;
    const std::vector<AccountContext> accounts = (co_await services_.routing->snapshot()).accounts;
    for (CodexThreadState& chat : scan.threads) {
        const ChatOwner choice = owningAccount(accounts, chat, configuration.codexHome);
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
        std::vector<CodexThreadState> chats = co_await additionalChats(account, configuration);
        std::ranges::move(chats, std::back_inserter(scan.threads));
    }
    co_return scan;
}

boost::asio::awaitable<std::vector<CodexThreadState>>
CodexExecutionBackend::additionalChats(const AccountContext& account, const ContinuationConfiguration& base) {
    std::vector<CodexThreadState> chats;
    try {
        const std::shared_ptr<CodexProfileReader> profile = co_await readerOnStrand(profileOf(base, account));
        const WorkAllowance allowance = co_await profile->allowance(services_.facilities.clock->now());
        if (!reportsAccount(allowance, account))
            co_return chats;
        const std::string fingerprint = co_await this->fingerprint(account, base);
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
                scoped.push_back(scopeThread(chat, account));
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
    return onStrand([this, thread = std::move(thread), configuration = std::move(configuration)]() {
        return resolveOnStrand(thread, configuration);
    });
}

boost::asio::awaitable<CodexExecutionBackend::Resolved>
CodexExecutionBackend::resolveOnStrand(CodexConversation thread, ContinuationConfiguration configuration) {
    const ScopedCodexThread* scoped = std::get_if<ScopedCodexThread>(&thread);
    if (!scoped)
        co_return Resolved{std::move(configuration), std::nullopt,
                           std::get<CodexConversationReference>(std::move(thread)).id};
    if (!services_.routing)
        throw Refusal::unavailable(std::string(contextUnavailable));
    const RoutingSnapshot snapshot = co_await services_.routing->snapshot();
    const auto account = std::ranges::find(snapshot.accounts, scoped->accountID, &AccountContext::id);
    if (account == snapshot.accounts.end() || account->product != AgentProduct::codex || !account->enabled)
        throw Refusal::unavailable(std::string(contextUnavailable));
    co_return Resolved{profileOf(std::move(configuration), *account), *account, scoped->nativeID};
}

CodexThreadState CodexExecutionBackend::scopeThread(CodexThreadState state, const AccountContext& account) {
    const std::string readAs = state.id.key(); // the id the account's own Codex knows it by
    state.id = ConversationRef(ScopedCodexThread::make(account.id, readAs));
    state.accountContextID = account.id;
    if (state.workspace)
        state.identity = AgentTargetIdentity::make(
            AgentProvider::codex, AgentExecutionSurface::desktop, account.nativeAccountID, readAs,
            account.owner, *state.workspace, account.dataRoot, account.executable,
            [&account](std::string_view path) { return canonicalUnlessAccountPath(path, account); });
    return state;
}

boost::asio::awaitable<CodexThreadState>
CodexExecutionBackend::workState(CodexConversation thread, ContinuationConfiguration configuration) {
    return onStrand([this, thread = std::move(thread), configuration = std::move(configuration)]() {
        return workStateOnStrand(thread, configuration);
    });
}

boost::asio::awaitable<CodexThreadState>
CodexExecutionBackend::workStateOnStrand(CodexConversation thread, ContinuationConfiguration configuration) {
    const Resolved resolved = co_await resolveOnStrand(std::move(thread), std::move(configuration));
    const std::shared_ptr<CodexProfileReader> profile = co_await readerOnStrand(resolved.configuration);
    CodexThreadState state = co_await profile->read(resolved.nativeID);
    if (services_.routing) {
        const std::vector<AccountContext> accounts = (co_await services_.routing->snapshot()).accounts;
        const ChatOwner choice = owningAccount(accounts, state, resolved.configuration.codexHome);
        if (choice.ambiguous)
            throw Refusal::unavailable(std::string(ambiguousChat));
        state.accountContextID = choice.owner ? std::optional(choice.owner->id) : std::nullopt;
    }
    if (!resolved.account)
        co_return state;
    auto scope = [state = std::move(state), account = *resolved.account] {
        return scopeThread(state, account);
    };
    co_return co_await runBlocking(services_.blocking, std::move(scope));
}

boost::asio::awaitable<bool> CodexExecutionBackend::desktopRunning(std::string executable, std::string home,
                                                                   bool interactive) {
    // The session is asked on the blocking executor, where a slow session manager holds no thread
    // that serves the interface or the engines; the desktop's running apps on the main executor;
    // the daemon's socket, which takes files and a connection to examine, on the blocking one.
    if (interactive) {
        std::function<bool()> look = services_.desktop.interactive;
        if (!co_await runBlocking(services_.blocking, std::move(look)))
            co_return false;
    }
    const bool held = co_await services_.desktop.holdsExecutable(std::move(executable));
    co_return held || co_await daemonServes(std::move(home));
}

boost::asio::awaitable<bool> CodexExecutionBackend::daemonServes(std::string home) {
    auto serves = [home = std::move(home)]() -> boost::asio::awaitable<bool> {
        co_return CodexControlSocket::accepts(CodexControlSocket::path(home));
    };
    co_return co_await runOn(services_.blocking, std::move(serves));
}

boost::asio::awaitable<CodexWorkState>
CodexExecutionBackend::observe(CodexConversation thread, ContinuationConfiguration configuration) {
    return onStrand([this, thread = std::move(thread),
                     configuration = std::move(configuration)]() -> boost::asio::awaitable<CodexWorkState> {
        const Resolved resolved = co_await resolveOnStrand(thread, configuration);
        const std::string executable = co_await resolvedExecutable(resolved.configuration);
        if (!co_await desktopRunning(executable, resolved.configuration.codexHome, false))
            throw Refusal::unavailable(std::string(guiNotRunning));
        if (resolved.account) {
            // An additional profile must have a control socket of its own.
            auto ownSocket = [root = resolved.account->dataRoot, home = configuration.codexHome] {
                return sameHome(root, home) || controlSocketPresent(root);
            };
            if (!co_await runBlocking(services_.blocking, std::move(ownSocket)))
                throw Refusal::unavailable(std::string(controlSocketMissing));
        }
        const CodexThreadState state = co_await workStateOnStrand(thread, configuration);
        co_return CodexWorkState::observed(state);
    });
}

boost::asio::awaitable<void> CodexExecutionBackend::deliver(CodexConversation thread, std::string message,
                                                            ContinuationConfiguration configuration) {
    return onStrand([this, thread = std::move(thread), message = std::move(message),
                     configuration = std::move(configuration)]() -> boost::asio::awaitable<void> {
        // The queue command's "--thread" takes an id and a conversation's name alike: only an id
        // may reach it, so that no conversation that merely bears the text as its name is given
        // the message. A scoped conversation's id was read as a UUID already.
        if (const auto* plain = std::get_if<CodexConversationReference>(&thread);
            plain && !plain->isConversationID())
            throw CodexQueueError::couldNotRun(std::string(noConversationID));
        const Resolved resolved = co_await resolveOnStrand(thread, configuration);
        if (resolved.account && services_.routing) {
            try {
                const std::shared_ptr<CodexProfileReader> profile =
                    co_await readerOnStrand(resolved.configuration);
                const WorkAllowance allowance =
                    co_await profile->allowance(services_.facilities.clock->now());
                co_await services_.routing->admission(resolved.account->id, allowance);
            } catch (const std::exception& error) {
                // Nothing was sent: the delivery may be tried again.
                throw CodexQueueError::couldNotRun(error.what());
            }
        }
        std::string executable;
        try {
            executable = co_await resolvedExecutable(resolved.configuration);
        } catch (const CodexConnectionIssue& issue) {
            // Nothing was started.
            throw CodexQueueError::setup(issue.kind());
        }
        if (!co_await desktopRunning(executable, resolved.configuration.codexHome, true)) {
            // On Linux the daemon stands in for the desktop app: when nothing runs at all (the
            // daemon may have stopped since the chat was read), the user is told to start it.
            if (!builtForTheMac &&
                !co_await desktopRunning(executable, resolved.configuration.codexHome, false))
                throw Refusal::unsent(std::string(codexDaemonNotRunning));
            throw CodexQueueError::couldNotRun(std::string(desktopNotReady));
        }
        // The child is awaited on the blocking executor, where resolving its executable and its log
        // may block; the strand serves other operations meanwhile. Cancelling this await stops the
        // child and reaps it.
        const CodexQueueClient client(CodexConnectionSetup::current(), services_.queueTimeout,
                                      std::filesystem::path(resolved.configuration.codexHome));
        boost::asio::awaitable<void> queueing =
            client.queue(resolved.nativeID, message, resolved.configuration.executable);
        co_await runOn(services_.blocking, std::move(queueing));
    });
}

boost::asio::awaitable<void> CodexExecutionBackend::openThread(CodexConversation thread,
                                                               ContinuationConfiguration configuration) {
    return onStrand([this, thread = std::move(thread),
                     configuration = std::move(configuration)]() -> boost::asio::awaitable<void> {
        const Resolved resolved = co_await resolveOnStrand(thread, configuration);
        auto configured = [home = resolved.configuration.codexHome, own = configuration.codexHome] {
            return sameHome(home, own);
        };
        if (!co_await runBlocking(services_.blocking, std::move(configured)))
            co_return;
        const std::string executable = co_await resolvedExecutable(resolved.configuration);
        // With the command-line tool's daemon standing in for the desktop app there is no app to
        // show the chat in: the queue command delivers alone.
        if (co_await daemonServes(resolved.configuration.codexHome) &&
            !co_await services_.desktop.holdsExecutable(executable))
            co_return;
        co_await services_.desktop.openChat(resolved.nativeID, resolved.configuration.codexHome, executable);
    });
}

boost::asio::awaitable<ContinuationConfiguration>
CodexExecutionBackend::identityProfile(AgentTargetIdentity identity,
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
    return onStrand([this, identity = std::move(identity),
                     configuration = std::move(configuration)]() -> boost::asio::awaitable<WorkAllowance> {
        ContinuationConfiguration profile = co_await identityProfile(identity, configuration);
        const std::shared_ptr<CodexProfileReader> reader = co_await readerOnStrand(std::move(profile));
        co_return co_await reader->allowance(services_.facilities.clock->now());
    });
}

boost::asio::awaitable<WorkAllowance>
CodexExecutionBackend::checkProfileAccount(CodexConversation thread,
                                           ContinuationConfiguration configuration) {
    return onStrand([this, thread = std::move(thread),
                     configuration = std::move(configuration)]() -> boost::asio::awaitable<WorkAllowance> {
        const Resolved resolved = co_await resolveOnStrand(thread, configuration);
        const std::shared_ptr<CodexProfileReader> profile = co_await readerOnStrand(resolved.configuration);
        WorkAllowance allowance = co_await profile->allowance(services_.facilities.clock->now());
        if (resolved.account &&
            (!allowance.accountID || *allowance.accountID != resolved.account->nativeAccountID))
            throw Refusal::unavailable(std::string(profileAccountChanged));
        co_return allowance;
    });
}

boost::asio::awaitable<WorkAllowance> CodexExecutionBackend::nativeUsage(AccountContext account) {
    ContinuationConfiguration configuration;
    configuration.executable = account.launchExecutable();
    configuration.codexHome = account.dataRoot;
    const std::shared_ptr<CodexProfileReader> profile = co_await reader(std::move(configuration));
    WorkAllowance allowance = co_await profile->allowance(services_.facilities.clock->now());
    if (!reportsAccount(allowance, account))
        throw Refusal::unavailable("Native account changed");
    if (!services_.routing)
        throw Refusal::unavailable(std::string(contextUnavailable));
    const std::optional<WorkAllowance> observed = allowance;
    const AgentCapability capability{true, "Native included-usage reader"};
    co_await services_.routing->discovered(std::move(account), observed, capability);
    co_return allowance;
}

boost::asio::awaitable<FoundExecutable> CodexExecutionBackend::executable(std::string selection) const {
    auto find = [selection = std::move(selection)] {
        return CodexConnectionSetup::current().found(selection);
    };
    co_return co_await runBlocking(services_.blocking, std::move(find));
}

boost::asio::awaitable<std::string>
CodexExecutionBackend::fingerprint(AccountContext account, ContinuationConfiguration configuration) const {
    auto compute = [fingerprints = fingerprints_, account = std::move(account),
                    configured = std::move(configuration.executable)] {
        return fingerprints->codex(checkedPath(account, configured));
    };
    co_return co_await runBlocking(services_.blocking, std::move(compute));
}

boost::asio::awaitable<AgentCapability>
CodexExecutionBackend::deliveryCapability(std::optional<AccountContext> account,
                                          ContinuationConfiguration configuration) const {
    if (!account || account->product != AgentProduct::codex)
        co_return AgentCapability{
            false, std::string(platformText("Verify this Codex Desktop connection before starting work"))};
    const std::string build = co_await fingerprint(*account, std::move(configuration));
    if (account->transportFingerprint == build)
        co_return AgentCapability{true, std::string(platformText("Native Codex Desktop delivery qualified"))};
    co_return AgentCapability{false,
                              std::string(platformText("Verify the updated Codex Desktop connection"))};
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
