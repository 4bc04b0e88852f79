/*
 * Gives the continuation engine one way to scan, read, open, admit, message and unload chats,
 * whichever agent they belong to. The public methods and the DeliveryPorts adapter only forward;
 * the work is done in free coroutines that visit the form of the ConversationRef and call the
 * Codex, Cursor or native backend. A dispatch can resolve its program first and pass it on to the
 * later calls, and the account returned by admission goes along with the send. Admission and
 * account binding first check for qualification holds, then build the admission object of the
 * chat's own agent. Nothing is kept here between calls: what operations share lives behind the
 * shared pointers of the delivery.
 */
#include "engine/delivery/ContinuationDelivery.hpp"

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorManagedRun.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/worker/V1ReleaseScope.hpp"
#include "engine/codex/CodexAdmission.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/cursor/CursorAdmission.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/native/NativeAdmission.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/routing/DefaultContextAdmission.hpp"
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

// The text is copied into the exception, so a view of a constant or of a temporary will do. The
// one other kind of refusal in this code is Refusal::unsent in deliveryQueue, which also says that
// the message did not go.
Refusal refusal(std::string_view text) {
    return Refusal::unavailable(std::string(text));
}

// The Codex result decides whether the pass can go on at all; Cursor's and the native chats are
// then appended to it. The parameters are values because a coroutine frame keeps its own copies of
// them, while a reference could outlive its object across an await.
awaitable<ContinuationScan> deliveryScan(std::shared_ptr<CodexExecutionBackend> codex,
                                         std::shared_ptr<AccountRoutingEngine> routing,
                                         std::shared_ptr<CursorExecutionBackend> cursor,
                                         std::shared_ptr<NativeExecutionRegistry> registry,
                                         ContinuationConfiguration configuration) {
    // The Codex step has three outcomes: a scan in found; neither value set, when Codex is not
    // installed; or an exception held in failure. The branches below tell them apart.
    std::optional<ContinuationScan> found;
    std::exception_ptr failure;
    try {
        // A machine without Codex is told apart without an exception: it is found on every pass.
        found = co_await codex->installedDiscoverScan(configuration);
    } catch (...) {
        // The exception is stored instead of handled here because co_await is not allowed inside a
        // catch handler, and judging the failure needs the awaited routing snapshot below.
        failure = std::current_exception();
    }
    // With a Codex scan in hand the routing snapshot is not asked for; the account check is made
    // only when that scan is missing.
    ContinuationScan scan;
    if (found) {
        scan = std::move(*found);
    } else {
        // Dropped only while nothing says Codex matters: no verified Codex account and automatic
        // resuming off.
        const RoutingSnapshot snapshot = co_await routing->snapshot();
        // An account counts only when all three hold: it is a Codex account, it is enabled and its
        // identity has been verified. A disabled account with a verified identity therefore does
        // not keep a Codex failure alive.
        const bool verifiedCodex = std::ranges::any_of(snapshot.accounts, [](const AccountContext& account) {
            return account.product == AgentProduct::codex && account.enabled && account.identityVerifiedAt;
        });
        // With no such account and automatic resuming off, even a stored exception is dropped: the
        // scan starts with no threads and carries the issue text. If either condition fails, say
        // resuming is on with no account, the exception is rethrown and the whole pass ends before
        // Cursor or the native sessions are asked.
        if (!verifiedCodex && !configuration.enabled)
            scan = ContinuationScan{{}, "Codex discovery unavailable", std::nullopt};
        else if (failure)
            std::rethrow_exception(failure);
        else // the missing executable's issue is the cycle's failure
            scan = co_await codex->discoverScan(configuration);
    }
    // The Cursor backend may be null, and its chats are then left out without an issue. Codex and
    // the registry are used without such a check, so both must be set.
    if (cursor) {
        std::vector<CodexThreadState> chats;
        try {
            chats = co_await cursor->discover(configuration);
        } catch (const std::exception&) {
            // Cursor's own snapshot reports why; its chats are missing from this cycle.
            chats.clear();
        }
        // Appending keeps the order Codex, Cursor, native, and leaves the rest of the Codex scan,
        // such as its issue text, as it was.
        std::ranges::move(chats, std::back_inserter(scan.threads));
    }
    // Unlike the Cursor step, this one has no handler: an exception from the registry fails the
    // whole scan, including the chats already gathered.
    std::vector<CodexThreadState> native = co_await registry->discover();
    std::ranges::move(native, std::back_inserter(scan.threads));
    co_return scan;
}

// The backend that serves a chat, chosen by the form of its reference here and nowhere else;
// every operation switches over it.
enum class Backend { codex, cursor, native };

// The visit has one handler for each form of reference, and both Codex forms give the same
// backend. Code that needs only the backend and not the typed reference asks here, as
// deliveryRefusal and the product check in deliveryAdmit do.
Backend backendOf(const ConversationRef& thread) {
    return thread.visit([](const CodexConversationReference&) { return Backend::codex; },
                        [](const ScopedCodexThread&) { return Backend::codex; },
                        [](const CursorTargetReference&) { return Backend::cursor; },
                        [](const NativeSessionReference&) { return Backend::native; });
}

// For a chat without a Codex conversation the result is a default DispatchProgram whose codex part
// was never set. Callers can pass it on unchanged, since the Cursor and native branches below do
// not look at it.
awaitable<DispatchProgram> deliveryProgram(std::shared_ptr<CodexExecutionBackend> codex,
                                           ConversationRef thread, ContinuationConfiguration configuration) {
    DispatchProgram program;
    if (std::optional<CodexConversation> conversation = thread.codexConversation())
        program.codex = co_await codex->program(std::move(*conversation), std::move(configuration));
    co_return program;
}

// The visit needs one return type for all branches. The Codex calls already yield a
// CodexThreadState, while the Cursor and native backends return a larger observation, so two small
// coroutines await that and take out its thread.
awaitable<CodexThreadState> deliveryRead(std::shared_ptr<NativeExecutionRegistry> registry,
                                         std::shared_ptr<CursorExecutionBackend> cursor,
                                         std::shared_ptr<CodexExecutionBackend> codex, ConversationRef thread,
                                         ContinuationConfiguration configuration, DispatchProgram program) {
    // These helper coroutines capture nothing and take all they need as values. A lambda's
    // captures live in the lambda object and not in the coroutine frame, so captured state would
    // depend on that object outliving the awaits.
    auto cursorRead = [](std::shared_ptr<CursorExecutionBackend> backend, CursorTargetReference target,
                         ContinuationConfiguration settings) -> awaitable<CodexThreadState> {
        // Thrown inside the coroutine, so the refusal reaches the caller when the read is awaited.
        if (!backend)
            throw refusal("Cursor is unavailable");
        co_return (co_await backend->observe(std::move(target), std::move(settings))).thread;
    };
    auto nativeRead = [](std::shared_ptr<NativeExecutionRegistry> sessions,
                         NativeSessionReference session) -> awaitable<CodexThreadState> {
        co_return (co_await sessions->observe(std::move(session))).thread;
    };
    // Just one handler runs per visit, which is why several of them may move from the same
    // configuration and program. Capturing by reference works because the handler has returned its
    // awaitable before this frame suspends, and the frame, with thread in it, stays alive until
    // that awaitable is done.
    co_return co_await thread.visit(
        [&](const CodexConversationReference& id) {
            return codex->workState(id, std::move(configuration), std::move(program.codex));
        },
        [&](const ScopedCodexThread& scoped) {
            return codex->workState(scoped, std::move(configuration), std::move(program.codex));
        },
        [&](const CursorTargetReference& target) {
            return cursorRead(std::move(cursor), target, std::move(configuration));
        },
        [&](const NativeSessionReference& session) { return nativeRead(std::move(registry), session); });
}

// Sends one message after the release scope check. The admitted account and the resolved program
// are passed on to Codex only; the Cursor and native branches have no parameter for them.
awaitable<void> deliveryQueue(std::shared_ptr<NativeExecutionRegistry> registry,
                              std::shared_ptr<CursorExecutionBackend> cursor,
                              std::shared_ptr<CodexExecutionBackend> codex, std::shared_ptr<IdSource> ids,
                              ConversationRef thread, std::string message,
                              ContinuationConfiguration configuration, std::optional<Uuid> admitted,
                              DispatchProgram program) {
    // Checked before a backend is chosen or called, so a message outside the release's scope
    // leaves no run or send behind. Both the chat and the text count in the decision.
    if (!V1ReleaseScope::allowsDelivery(thread, message))
        throw refusal(V1ReleaseScope::surfaceUnavailable);
    auto native = [&](const NativeSessionReference& session) {
        // The marker has to be read before the message is moved into deliver(). A message that
        // already carries a dispatch id runs under that same id, so the run can be matched to its
        // message; any other message gets a new id from the id source.
        const std::optional<Uuid> marked = CursorManagedRun::dispatchID(message);
        const Uuid runID = marked ? *marked : ids->next();
        return registry->deliver(session, std::move(message), runID);
    };
    // A plain function and not a coroutine: without a backend it throws during the visit itself,
    // and deliveryQueue passes that on to whoever awaits it.
    auto toCursor = [&](const CursorTargetReference& target) {
        // Nothing can have been sent without a backend.
        if (!cursor)
            throw Refusal::unsent("Cursor runtime is unavailable");
        return cursor->deliver(target, std::move(message), std::move(configuration));
    };
    co_await thread.visit(
        [&](const CodexConversationReference& id) {
            return codex->deliverAdmitted(id, std::move(message), std::move(configuration), admitted,
                                          std::move(program.codex));
        },
        [&](const ScopedCodexThread& scoped) {
            return codex->deliverAdmitted(scoped, std::move(message), std::move(configuration), admitted,
                                          std::move(program.codex));
        },
        toCursor, native);
}

// An empty result means there is no objection to the message, not that it was sent or admitted. It
// needs no backend object and does not suspend, so it can be asked ahead of a delivery.
std::optional<std::string> deliveryRefusal(const ConversationRef& thread, std::string_view message) {
    // Codex conversations take their messages through the codex tool's command line.
    if (backendOf(thread) != Backend::codex)
        return std::nullopt;
    return CodexQueueClient::refusal(message);
}

// Gives openThread the program the dispatch began with, so that the chat is opened with the same
// one it is later sent through. For chats without a Codex conversation it completes without doing
// anything.
awaitable<void> deliveryPrepare(std::shared_ptr<CodexExecutionBackend> codex, ConversationRef thread,
                                ContinuationConfiguration configuration, DispatchProgram program) {
    if (std::optional<CodexConversation> conversation = thread.codexConversation())
        co_await codex->openThread(std::move(*conversation), std::move(configuration),
                                   std::move(program.codex));
}

awaitable<void> deliveryUnload(std::shared_ptr<CodexExecutionBackend> codex, ConversationRef thread,
                               ContinuationConfiguration configuration) {
    // Takes no program, unlike opening: only the conversation and the configuration are handed to
    // the backend.
    if (std::optional<CodexConversation> conversation = thread.codexConversation())
        co_await codex->unloadThread(std::move(*conversation), std::move(configuration));
}

// No automatic message goes, on any agent, while a native qualification runs or needs review.
awaitable<void> requireNoQualificationHold(std::shared_ptr<NativeExecutionRegistry> registry) {
    // The holds are read anew on each call, and both admission and binding call this, so a
    // qualification that began after an earlier check still stops the message. One hold is enough,
    // whichever agent the chat belongs to.
    const std::vector<NativeQualificationHold> holds = co_await registry->qualificationHolds();
    if (!holds.empty())
        throw refusal("Native qualification is running or needs review");
}

// Each agent's admission over the delivery's parts.
DefaultContextAdmission defaultContext(const ContinuationDelivery& delivery) {
    // Uses the configurations fixed in the delivery when the engines were built, not the
    // configuration passed with the single call. The Codex and Cursor admissions both build on
    // this; the native one does not.
    return DefaultContextAdmission(delivery.routing, delivery.continuation, delivery.workQueue);
}

// Built anew for each admission or binding, so no decision is carried from one message to the next
// in this object. The clock is the delivery's own, which keeps time replaceable through the
// facilities.
CodexAdmission codexAdmission(const ContinuationDelivery& delivery) {
    return CodexAdmission(delivery.codex, defaultContext(delivery), delivery.facilities.clock);
}

CursorAdmission cursorAdmission(const ContinuationDelivery& delivery) {
    // The backend is optional, so this must come before the admission is built around it. Both
    // admitting and binding a Cursor chat pass through here and are refused in the same way.
    if (!delivery.cursor)
        throw refusal("Cursor is unavailable");
    return CursorAdmission(delivery.cursor, defaultContext(delivery));
}

// Needs only the registry and the routing engine; the default context and the work queue
// configuration play no part for native sessions.
NativeAdmission nativeAdmission(const ContinuationDelivery& delivery) {
    return NativeAdmission(delivery.registry, delivery.routing);
}

// The target an automatic message to the chat as read goes to, run by the user who owns the
// chats: the chat's identity, or the configured profile without one.
WorkTarget chatTarget(const CodexThreadState& chat, const ContinuationConfiguration& configuration,
                      std::uint32_t owner) {
    // Only the executable falls back: a chat with an identity uses that identity's executable, one
    // without uses the configured one. The codexHome is taken from the configuration in both
    // cases, and an unknown workspace becomes an empty string, so code that reads the target must
    // treat empty as not known.
    return WorkTarget{.thread = chat.id,
                      .name = chat.name,
                      .executable = chat.identity ? chat.identity->executable : configuration.executable,
                      .codexHome = configuration.codexHome,
                      .owner = owner,
                      .workspace = chat.workspace.value_or(""),
                      .guiQualified = false,
                      .identity = chat.identity,
                      .accountContextID = chat.accountContextID,
                      .product = chat.product,
                      .nativeConversationID = std::nullopt};
}

// The admission of an automatic message: the release's scope and the qualification holds, then
// the admission of the chat's own agent, chosen by the form of its reference.
awaitable<std::optional<Uuid>> deliveryAdmit(ContinuationDelivery delivery, ConversationRef thread,
                                             CodexThreadState chat, std::string message,
                                             ContinuationConfiguration configuration,
                                             DispatchProgram program) {
    // The product test applies to Codex and native references. A native session that names another
    // product is refused, one that names Codex or no product at all goes on, and a Cursor
    // reference skips the test because its product is not expected to be Codex.
    if (!V1ReleaseScope::allowsDelivery(thread, message) ||
        (backendOf(thread) != Backend::cursor && chat.product && *chat.product != AgentProduct::codex))
        throw refusal(V1ReleaseScope::autoResumeUnavailable);
    // Comes before the target is built and the agent's admission is asked, so a held message never
    // gets as far as an account.
    co_await requireNoQualificationHold(delivery.registry);
    WorkTarget target = chatTarget(chat, configuration, delivery.facilities.user.uid);
    // The returned id is what the caller hands to queue() as admitted. The native branch decides
    // on the session alone; the message, target, configuration and program are left unused there.
    co_return co_await thread.visit(
        [&](const CodexConversationReference& id) {
            return codexAdmission(delivery).admit(id, std::move(target), std::move(message),
                                                  std::move(configuration), std::move(program.codex));
        },
        [&](const ScopedCodexThread& scoped) {
            return codexAdmission(delivery).admit(scoped, std::move(target), std::move(message),
                                                  std::move(configuration), std::move(program.codex));
        },
        [&](const CursorTargetReference&) {
            return cursorAdmission(delivery).admit(std::move(target), std::move(message),
                                                   std::move(configuration));
        },
        [&](const NativeSessionReference& session) { return nativeAdmission(delivery).admit(session); });
}

// The binding of an automatic delivery to a target with its fresh allowance, by the admission of
// the target's own agent.
awaitable<Uuid> deliveryAccountCheck(ContinuationDelivery delivery, WorkTarget target,
                                     WorkAllowance allowance, std::optional<std::string> message) {
    // Asked again here although deliveryAdmit asks too, because a binding is a call of its own and
    // may come later than the admission or without one.
    co_await requireNoQualificationHold(delivery.registry);
    // This copy is needed: the handlers move target away while the visit is still working on the
    // reference. Visiting target.thread directly would leave the handler's session or chat
    // pointing into an object that has been moved from.
    const ConversationRef thread = target.thread;
    // Shared by the two Codex forms. It may move from target and allowance because just one of the
    // branches runs, and runs once.
    auto codex = [&] { return codexAdmission(delivery).bind(std::move(target), std::move(allowance)); };
    co_return co_await thread.visit([&](const CodexConversationReference&) { return codex(); },
                                    [&](const ScopedCodexThread&) { return codex(); },
                                    [&](const CursorTargetReference&) {
                                        // Only the Cursor binding receives the message; for Codex
                                        // and native chats the target and its allowance are
                                        // enough.
                                        return cursorAdmission(delivery).bind(
                                            std::move(target), std::move(allowance), std::move(message));
                                    },
                                    [&](const NativeSessionReference& session) {
                                        return nativeAdmission(delivery).bind(session, std::move(target),
                                                                              std::move(allowance));
                                    });
}

// The continuation engine's ports over one copy of the delivery.
class DeliveryPorts final : public ContinuationChats,
                            public ResumeAdmission,
                            public ChatOpening,
                            public ChatUnloading {
public:
    // One object implements all four interfaces, so the engine's chats, admission, opening and
    // unloading work on the same backends and the same fixed configurations.
    explicit DeliveryPorts(ContinuationDelivery delivery)
        : delivery_(std::move(delivery)) {}

    awaitable<ContinuationScan> scan(ContinuationConfiguration configuration) override {
        return delivery_.scan(std::move(configuration));
    }
    awaitable<DispatchProgram> program(ConversationRef thread,
                                       ContinuationConfiguration configuration) override {
        return delivery_.program(std::move(thread), std::move(configuration));
    }
    awaitable<CodexThreadState> read(ConversationRef thread, ContinuationConfiguration configuration,
                                     DispatchProgram program) override {
        return delivery_.read(std::move(thread), std::move(configuration), std::move(program));
    }
    // Calls the static check directly, so the stored delivery takes no part in the answer.
    std::optional<std::string> refusal(const ConversationRef& thread,
                                       std::string_view message) const override {
        return ContinuationDelivery::refusal(thread, message);
    }
    // The engine's deliver() is the delivery's queue(), and its open() further down is prepare():
    // the two sides use different names for the same operation.
    awaitable<void> deliver(ConversationRef thread, std::string message,
                            ContinuationConfiguration configuration, std::optional<Uuid> admitted,
                            DispatchProgram program) override {
        return delivery_.queue(std::move(thread), std::move(message), std::move(configuration), admitted,
                               std::move(program));
    }
    awaitable<std::optional<Uuid>> admit(ConversationRef thread, CodexThreadState chat, std::string message,
                                         ContinuationConfiguration configuration,
                                         DispatchProgram program) override {
        return delivery_.admit(std::move(thread), std::move(chat), std::move(message),
                               std::move(configuration), std::move(program));
    }
    awaitable<void> open(ConversationRef thread, ContinuationConfiguration configuration,
                         DispatchProgram program) override {
        return delivery_.prepare(std::move(thread), std::move(configuration), std::move(program));
    }
    awaitable<void> unload(ConversationRef thread, ContinuationConfiguration configuration) override {
        return delivery_.unload(std::move(thread), std::move(configuration));
    }

private:
    // Const because the ports only read it: no call can swap a backend or a configuration under
    // another one that is still running.
    const ContinuationDelivery delivery_;
};

} // namespace

// Not a coroutine itself: it starts the free function, which copies the shared pointers into its
// own frame, and returns that awaitable. A member coroutine would hold only a pointer to this
// object. The other forwarding methods below follow the same pattern, and changing one to use
// co_await would lose that independence.
awaitable<ContinuationScan> ContinuationDelivery::scan(ContinuationConfiguration configuration) const {
    return deliveryScan(codex, routing, cursor, registry, std::move(configuration));
}

awaitable<DispatchProgram> ContinuationDelivery::program(ConversationRef thread,
                                                         ContinuationConfiguration configuration) const {
    return deliveryProgram(codex, std::move(thread), std::move(configuration));
}

awaitable<CodexThreadState> ContinuationDelivery::read(ConversationRef thread,
                                                       ContinuationConfiguration configuration,
                                                       DispatchProgram program) const {
    return deliveryRead(registry, cursor, codex, std::move(thread), std::move(configuration),
                        std::move(program));
}

awaitable<void> ContinuationDelivery::queue(ConversationRef thread, std::string message,
                                            ContinuationConfiguration configuration,
                                            std::optional<Uuid> admitted, DispatchProgram program) const {
    // The id source is the only facility a send needs, so it is passed alone and not with the
    // whole set.
    return deliveryQueue(registry, cursor, codex, facilities.ids, std::move(thread), std::move(message),
                         std::move(configuration), admitted, std::move(program));
}

awaitable<void> ContinuationDelivery::prepare(ConversationRef thread, ContinuationConfiguration configuration,
                                              DispatchProgram program) const {
    return deliveryPrepare(codex, std::move(thread), std::move(configuration), std::move(program));
}

awaitable<std::optional<Uuid>> ContinuationDelivery::admit(ConversationRef thread, CodexThreadState chat,
                                                           std::string message,
                                                           ContinuationConfiguration configuration,
                                                           DispatchProgram program) const {
    // Passes a copy of the whole delivery, not single parts, because the agent is not yet chosen
    // and each admission is built from a different set of them.
    return deliveryAdmit(*this, std::move(thread), std::move(chat), std::move(message),
                         std::move(configuration), std::move(program));
}

awaitable<std::optional<Uuid>> ContinuationDelivery::admit(CodexThreadState chat, std::string message,
                                                           ContinuationConfiguration configuration) const {
    // Read into a local first: the next statement moves chat, and the order in which function
    // arguments are evaluated is not fixed, so converting chat.id inside the call could read a
    // chat already moved from.
    ConversationRef thread = chat.id;
    // Passes no program, so the default empty one is used and the backend resolves its own.
    co_return co_await admit(std::move(thread), std::move(chat), std::move(message),
                             std::move(configuration));
}

awaitable<Uuid> ContinuationDelivery::accountCheck(WorkTarget target, WorkAllowance allowance,
                                                   std::optional<std::string> message) const {
    // As with admit(), the whole delivery is copied, since the choice of admission depends on the
    // target's reference.
    return deliveryAccountCheck(*this, std::move(target), std::move(allowance), std::move(message));
}

awaitable<void> ContinuationDelivery::unload(ConversationRef thread,
                                             ContinuationConfiguration configuration) const {
    return deliveryUnload(codex, std::move(thread), std::move(configuration));
}

std::optional<std::string> ContinuationDelivery::refusal(const ConversationRef& thread,
                                                         std::string_view message) {
    return deliveryRefusal(thread, message);
}

ContinuationPorts ContinuationDelivery::ports() const {
    // The copy shares the backends through their pointers but has its own configurations, so the
    // delivery this was called on may change or go without affecting the ports. The object lives
    // as long as one of the fields below still holds it.
    const auto ports = std::make_shared<DeliveryPorts>(*this);
    // Four fields point to the one adapter object, while routing is handed over as the engine
    // itself, so routing calls do not pass through the delivery. The null workspaces field, like
    // the null work queue, means that no such port is supplied.
    return ContinuationPorts{.chats = ports,
                             .workQueue = nullptr, // this release builds no work queue engine
                             .admission = ports,
                             .routing = routing,
                             .opening = ports,
                             .workspaces = nullptr,
                             .unloading = ports,
                             .requiresInteractiveDesktop = true,
                             .stampsAutomaticDesktopMessages = true};
}

} // namespace corvane
