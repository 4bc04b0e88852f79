#include "engine/delivery/ContinuationDelivery.hpp"

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorManagedRun.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/worker/V1ReleaseScope.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/routing/DefaultAccountContext.hpp"
#include "networking/codex/CodexQueueClient.hpp"
#include "networking/codex/CodexQueueError.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {
namespace {

using boost::asio::awaitable;

Refusal refusal(std::string_view text) {
    return Refusal::unavailable(std::string(text));
}

std::optional<AccountContext> accountWithID(const std::vector<AccountContext>& accounts, const Uuid& id) {
    const auto found = std::ranges::find(accounts, id, &AccountContext::id);
    return found == accounts.end() ? std::nullopt : std::optional(*found);
}

bool hasSurface(const AccountContext& account, AgentExecutionSurface surface) {
    return std::ranges::find(account.surfaces, surface) != account.surfaces.end();
}

awaitable<ContinuationScan> deliveryScan(std::shared_ptr<CodexExecutionBackend> codex,
                                         std::shared_ptr<AccountRoutingEngine> routing,
                                         std::shared_ptr<CursorExecutionBackend> cursor,
                                         std::shared_ptr<NativeExecutionRegistry> registry,
                                         ContinuationConfiguration configuration) {
    std::optional<ContinuationScan> found;
    std::exception_ptr failure;
    try {
        // A machine without Codex is told apart without an exception: it is found on every pass.
        found = co_await codex->installedDiscoverScan(configuration);
    } catch (...) {
        failure = std::current_exception();
    }
    ContinuationScan scan;
    if (found) {
        scan = std::move(*found);
    } else {
        // Dropped only while nothing says Codex matters: no verified Codex account and automatic
        // resuming off.
        const RoutingSnapshot snapshot = co_await routing->snapshot();
        const bool verifiedCodex = std::ranges::any_of(snapshot.accounts, [](const AccountContext& account) {
            return account.product == AgentProduct::codex && account.enabled && account.identityVerifiedAt;
        });
        if (!verifiedCodex && !configuration.enabled)
            scan = ContinuationScan{{}, "Codex discovery unavailable", std::nullopt};
        else if (failure)
            std::rethrow_exception(failure);
        else // the missing executable's issue is the cycle's failure
            scan = co_await codex->discoverScan(configuration);
    }
    if (cursor) {
        std::vector<CodexThreadState> chats;
        try {
            chats = co_await cursor->discover(configuration);
        } catch (const std::exception&) {
            // Cursor's own snapshot reports why; its chats are missing from this cycle.
            chats.clear();
        }
        std::ranges::move(chats, std::back_inserter(scan.threads));
    }
    std::vector<CodexThreadState> native = co_await registry->discover();
    std::ranges::move(native, std::back_inserter(scan.threads));
    co_return scan;
}

// The backend that serves a chat, chosen by the form of its reference here and nowhere else;
// every operation switches over it.
enum class Backend { codex, cursor, native };

Backend backendOf(const ConversationRef& thread) {
    return thread.visit([](const CodexConversationReference&) { return Backend::codex; },
                        [](const ScopedCodexThread&) { return Backend::codex; },
                        [](const CursorTargetReference&) { return Backend::cursor; },
                        [](const NativeSessionReference&) { return Backend::native; });
}

awaitable<CodexThreadState> deliveryRead(std::shared_ptr<NativeExecutionRegistry> registry,
                                         std::shared_ptr<CursorExecutionBackend> cursor,
                                         std::shared_ptr<CodexExecutionBackend> codex, ConversationRef thread,
                                         ContinuationConfiguration configuration) {
    auto cursorRead = [](std::shared_ptr<CursorExecutionBackend> backend, CursorTargetReference target,
                         ContinuationConfiguration settings) -> awaitable<CodexThreadState> {
        if (!backend)
            throw refusal("Cursor is unavailable");
        co_return (co_await backend->observe(std::move(target), std::move(settings))).thread;
    };
    auto nativeRead = [](std::shared_ptr<NativeExecutionRegistry> sessions,
                         NativeSessionReference session) -> awaitable<CodexThreadState> {
        co_return (co_await sessions->observe(std::move(session))).thread;
    };
    co_return co_await thread.visit(
        [&](const CodexConversationReference& id) { return codex->workState(id, std::move(configuration)); },
        [&](const ScopedCodexThread& scoped) { return codex->workState(scoped, std::move(configuration)); },
        [&](const CursorTargetReference& target) {
            return cursorRead(std::move(cursor), target, std::move(configuration));
        },
        [&](const NativeSessionReference& session) { return nativeRead(std::move(registry), session); });
}

awaitable<void> deliveryQueue(std::shared_ptr<NativeExecutionRegistry> registry,
                              std::shared_ptr<CursorExecutionBackend> cursor,
                              std::shared_ptr<CodexExecutionBackend> codex, std::shared_ptr<IdSource> ids,
                              ConversationRef thread, std::string message,
                              ContinuationConfiguration configuration, std::optional<Uuid> admitted) {
    if (!V1ReleaseScope::allowsDelivery(thread, message))
        throw refusal(V1ReleaseScope::surfaceUnavailable);
    auto native = [&](const NativeSessionReference& session) {
        const std::optional<Uuid> marked = CursorManagedRun::dispatchID(message);
        const Uuid runID = marked ? *marked : ids->next();
        return registry->deliver(session, std::move(message), runID);
    };
    auto toCursor = [&](const CursorTargetReference& target) {
        // Nothing can have been sent without a backend.
        if (!cursor)
            throw Refusal::unsent("Cursor runtime is unavailable");
        return cursor->deliver(target, std::move(message), std::move(configuration));
    };
    co_await thread.visit(
        [&](const CodexConversationReference& id) {
            return codex->deliverAdmitted(id, std::move(message), std::move(configuration), admitted);
        },
        [&](const ScopedCodexThread& scoped) {
            return codex->deliverAdmitted(scoped, std::move(message), std::move(configuration), admitted);
        },
        toCursor, native);
}

std::optional<std::string> deliveryRefusal(const ConversationRef& thread, std::string_view message) {
    // Codex conversations take their messages through the codex tool's command line.
    if (backendOf(thread) != Backend::codex)
        return std::nullopt;
    return CodexQueueClient::refusal(message);
}

awaitable<void> deliveryPrepare(std::shared_ptr<CodexExecutionBackend> codex, ConversationRef thread,
                                ContinuationConfiguration configuration) {
    if (std::optional<CodexConversation> conversation = thread.codexConversation())
        co_await codex->openThread(std::move(*conversation), std::move(configuration));
}

// What the account check holds.
struct AccountCheckParts {
    std::shared_ptr<CodexExecutionBackend> codex;
    std::shared_ptr<NativeExecutionRegistry> registry;
    std::shared_ptr<AccountRoutingEngine> routing;
    std::shared_ptr<CursorExecutionBackend> cursor;
    ContinuationConfiguration configuration;
    WorkQueueConfiguration workQueue;
};

// The session is the native session the target's chat is, if it is one.
awaitable<Uuid> deliveryAccountCheck(AccountCheckParts parts, std::optional<NativeSessionReference> session,
                                     WorkTarget target, WorkAllowance allowance,
                                     std::optional<std::string> message) {
    if (!(co_await parts.registry->qualificationHolds()).empty())
        throw refusal("Native qualification is running or needs review");

    if (const std::optional<NativeSessionReference>& reference = session) {
        constexpr std::string_view changed = "Native task account binding changed";
        if (target.accountContextID != reference->accountID)
            throw refusal(changed);
        const std::optional<AccountContext> account =
            accountWithID((co_await parts.routing->snapshot()).accounts, reference->accountID);
        if (!account || !allowance.accountID || *allowance.accountID != account->nativeAccountID ||
            target.product != account->product || !hasSurface(*account, target.executionSurface()))
            throw refusal(changed);
        co_await parts.routing->admission(account->id, allowance);
        co_return account->id;
    }

    if (target.identity && (!allowance.accountID || *allowance.accountID != target.identity->accountID))
        throw refusal("Native account changed after session discovery");
    const bool cursorIdentity = target.identity && target.identity->provider == AgentProvider::cursor;
    AgentCapability capability;
    if (cursorIdentity && parts.cursor) {
        capability = co_await parts.cursor->readiness(*target.identity, message);
    } else {
        const std::optional<AccountContext> account = co_await parts.routing->account(target);
        capability = co_await parts.codex->deliveryCapability(account, parts.configuration);
    }
    if (cursorIdentity && !capability.qualified)
        throw refusal(capability.reason);
    // Without an identity the account is the configured profile's, registered with the executable
    // its selection resolves to.
    std::optional<FoundExecutable> executable;
    if (!target.identity)
        executable = co_await parts.codex->executable(parts.configuration.executable);
    // The registration below stays in place whatever the later checks decide.
    const DefaultContextRequest request{.fresh = allowance,
                                        .identity = target.identity,
                                        .configuration = parts.configuration,
                                        .executable = std::move(executable),
                                        .legacy = parts.workQueue,
                                        .owner = target.owner,
                                        .capability = capability,
                                        .product = target.product};
    const Uuid context = co_await parts.routing->migrateDefaultContext(request);
    if (target.accountContextID && *target.accountContextID != context)
        throw refusal("The chat's account changed after observation");
    const std::optional<AccountContext> account =
        accountWithID((co_await parts.routing->snapshot()).accounts, context);
    if (!account || !hasSurface(*account, target.executionSurface()))
        throw refusal("The account's selected execution surface is disabled");
    co_await parts.routing->admission(context, allowance);
    co_return context;
}

// What the admission holds.
struct AdmitParts {
    AccountCheckParts check;
    std::shared_ptr<const Clock> clock;
    std::uint32_t owner = 0; // the user who owns the chats
};

awaitable<std::optional<Uuid>> deliveryAdmit(AdmitParts parts, ConversationRef thread, CodexThreadState chat,
                                             std::string message, ContinuationConfiguration configuration) {
    const Backend backend = backendOf(thread);
    if (!V1ReleaseScope::allowsDelivery(thread, message) ||
        (backend != Backend::cursor && chat.product && *chat.product != AgentProduct::codex))
        throw refusal(V1ReleaseScope::autoResumeUnavailable);

    if (std::optional<NativeSessionReference> session = thread.nativeSession()) {
        WorkTarget target = co_await parts.check.registry->target(*session);
        WorkAllowance allowance = co_await parts.check.registry->allowance(*session);
        const std::optional<std::string> noMessage;
        co_return co_await deliveryAccountCheck(parts.check, std::move(session), std::move(target),
                                                std::move(allowance), noMessage);
    }

    WorkAllowance allowance;
    if (!chat.identity) {
        const std::shared_ptr<CodexProfileReader> reader = co_await parts.check.codex->reader(configuration);
        allowance = co_await reader->allowance(parts.clock->now());
    } else if (chat.identity->provider == AgentProvider::cursor && parts.check.cursor) {
        const std::optional<std::string> sending = message;
        const AgentCapability capability = co_await parts.check.cursor->readiness(*chat.identity, sending);
        if (!capability.qualified)
            throw refusal(capability.reason);
        allowance = co_await parts.check.cursor->allowance(*chat.identity, configuration);
    } else {
        allowance = co_await parts.check.codex->allowance(*chat.identity, configuration);
    }

    WorkTarget target{.thread = chat.id,
                      .name = chat.name,
                      .executable = chat.identity ? chat.identity->executable : configuration.executable,
                      .codexHome = configuration.codexHome,
                      .owner = parts.owner,
                      .workspace = chat.workspace.value_or(""),
                      .guiQualified = false,
                      .identity = chat.identity,
                      .accountContextID = chat.accountContextID,
                      .product = chat.product,
                      .nativeConversationID = std::nullopt};
    const std::optional<std::string> sending = message;
    const std::optional<ScopedCodexThread> scoped = thread.scopedCodexConversation();
    if (!scoped)
        co_return co_await deliveryAccountCheck(parts.check, thread.nativeSession(), std::move(target),
                                                std::move(allowance), sending);

    const std::optional<AccountContext> account =
        accountWithID((co_await parts.check.routing->snapshot()).accounts, scoped->accountID);
    if (!account)
        throw refusal("Unknown account context");
    const std::string fingerprint = co_await parts.check.codex->fingerprint(*account, configuration);
    // Without a qualified build, only the chat's pending qualification message may go.
    bool qualified = account->transportFingerprint == fingerprint;
    if (!qualified)
        qualified = co_await parts.check.routing->permitsQualification(chat.id, message, fingerprint);
    if (!qualified)
        throw refusal("Qualify native delivery for this account context");
    co_return co_await deliveryAccountCheck(parts.check, thread.nativeSession(), std::move(target),
                                            std::move(allowance), sending);
}

// The continuation engine's ports over one copy of the delivery.
class DeliveryPorts final : public ContinuationChats, public ResumeAdmission, public ChatOpening {
public:
    explicit DeliveryPorts(ContinuationDelivery delivery)
        : delivery_(std::move(delivery)) {}

    awaitable<ContinuationScan> scan(ContinuationConfiguration configuration) override {
        return delivery_.scan(std::move(configuration));
    }
    awaitable<CodexThreadState> read(ConversationRef thread,
                                     ContinuationConfiguration configuration) override {
        return delivery_.read(std::move(thread), std::move(configuration));
    }
    std::optional<std::string> refusal(const ConversationRef& thread,
                                       std::string_view message) const override {
        return ContinuationDelivery::refusal(thread, message);
    }
    awaitable<void> deliver(ConversationRef thread, std::string message,
                            ContinuationConfiguration configuration, std::optional<Uuid> admitted) override {
        return delivery_.queue(std::move(thread), std::move(message), std::move(configuration), admitted);
    }
    awaitable<std::optional<Uuid>> admit(ConversationRef thread, CodexThreadState chat, std::string message,
                                         ContinuationConfiguration configuration) override {
        return delivery_.admit(std::move(thread), std::move(chat), std::move(message),
                               std::move(configuration));
    }
    awaitable<void> open(ConversationRef thread, ContinuationConfiguration configuration) override {
        return delivery_.prepare(std::move(thread), std::move(configuration));
    }

private:
    const ContinuationDelivery delivery_;
};

} // namespace

awaitable<ContinuationScan> ContinuationDelivery::scan(ContinuationConfiguration configuration) const {
    return deliveryScan(codex, routing, cursor, registry, std::move(configuration));
}

awaitable<CodexThreadState> ContinuationDelivery::read(ConversationRef thread,
                                                       ContinuationConfiguration configuration) const {
    return deliveryRead(registry, cursor, codex, std::move(thread), std::move(configuration));
}

awaitable<void> ContinuationDelivery::queue(ConversationRef thread, std::string message,
                                            ContinuationConfiguration configuration,
                                            std::optional<Uuid> admitted) const {
    return deliveryQueue(registry, cursor, codex, facilities.ids, std::move(thread), std::move(message),
                         std::move(configuration), admitted);
}

awaitable<void> ContinuationDelivery::prepare(ConversationRef thread,
                                              ContinuationConfiguration configuration) const {
    return deliveryPrepare(codex, std::move(thread), std::move(configuration));
}

awaitable<std::optional<Uuid>> ContinuationDelivery::admit(ConversationRef thread, CodexThreadState chat,
                                                           std::string message,
                                                           ContinuationConfiguration configuration) const {
    return deliveryAdmit(AdmitParts{{codex, registry, routing, cursor, continuation, workQueue},
                                    facilities.clock,
                                    facilities.user.uid},
                         std::move(thread), std::move(chat), std::move(message), std::move(configuration));
}

awaitable<std::optional<Uuid>> ContinuationDelivery::admit(CodexThreadState chat, std::string message,
                                                           ContinuationConfiguration configuration) const {
    ConversationRef thread = chat.id;
    co_return co_await admit(std::move(thread), std::move(chat), std::move(message),
                             std::move(configuration));
}

awaitable<Uuid> ContinuationDelivery::accountCheck(WorkTarget target, WorkAllowance allowance,
                                                   std::optional<std::string> message) const {
    std::optional<NativeSessionReference> session = target.thread.nativeSession();
    return deliveryAccountCheck(AccountCheckParts{codex, registry, routing, cursor, continuation, workQueue},
                                std::move(session), std::move(target), std::move(allowance),
                                std::move(message));
}

std::optional<std::string> ContinuationDelivery::refusal(const ConversationRef& thread,
                                                         std::string_view message) {
    return deliveryRefusal(thread, message);
}

ContinuationPorts ContinuationDelivery::ports() const {
    const auto ports = std::make_shared<DeliveryPorts>(*this);
    return ContinuationPorts{.chats = ports,
                             .workQueue = nullptr, // this release builds no work queue engine
                             .admission = ports,
                             .routing = routing,
                             .opening = ports,
                             .workspaces = nullptr,
                             .requiresInteractiveDesktop = true,
                             .stampsAutomaticDesktopMessages = true};
}

} // namespace corvane
