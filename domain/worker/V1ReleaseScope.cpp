#include "domain/worker/V1ReleaseScope.hpp"

#include "domain/agent/ChatDesignation.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/core/DispatchMarker.hpp"
#include "domain/core/OneOf.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"

#include <concepts>
#include <string>
#include <type_traits>
#include <variant>

namespace corvane {
namespace {

// The owner's sends go only to conversations that are neither Cursor chats nor native sessions.
// The owner may name a conversation by its name, which only Codex discovery gives; a text that is
// no key passes here, and the send itself refuses it before any backend is asked.
bool isPlainConversation(const ChatDesignation& ownerText) {
    const std::optional<ConversationRef>& key = ownerText.reference();
    return !key || (!key->isCursorTarget() && !key->isNativeSession());
}

// Whether the message is one of the bounded tests a Cursor chat may be given.
bool isCursorTest(std::string_view message) {
    if (text::canonicallyEqual(message, CursorQualificationPrompt::delivery) ||
        text::canonicallyEqual(message, CursorQualificationPrompt::permission)) {
        return true;
    }
    // The approval check is the one other message a Cursor chat may get, and only exactly as it
    // is built for the id its marker line names. The builder writes the id in upper case, so a
    // marker with a lower-case id never matches.
    const auto dispatchID = DispatchMarker::dispatchID(message);
    return dispatchID &&
           text::canonicallyEqual(message, CursorQualificationPrompt::approvalTest(*dispatchID));
}

// The scope names every case of each enumeration, so that a new case cannot be performed before
// someone decides on it: it fails to compile instead.

bool allowsCursor(const CursorCommand& command) {
    using namespace cursorCommand;
    return std::visit(
        [](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (std::same_as<Case, Configure>) {
                return !payload.recovery;
            } else if constexpr (OneOf<Case, InspectDesktopCreationEnvironment,
                                       SelectDesktopCreationLocalEnvironment,
                                       InspectDesktopCreationRepositories, CreateDesktop,
                                       ReviewDesktopCreationNotPressed, Send, Schedule, Expedite,
                                       Qualification, PermissionQualification>) {
                return false;
            } else {
                static_assert(
                    OneOf<Case, Discover, InspectDesktopCreation, RefreshUsage, Cancel, BindAccount,
                          QualifyUsage, QualifyDesktopApproval, ApprovalTest, QualifyCurrentDesktopApproval>);
                return true;
            }
        },
        command);
}

bool allowsRouting(const RoutingCommand& command) {
    using namespace routingCommand;
    return std::visit(
        [](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (OneOf<Case, Configure, ProjectPolicy, Project, Assign, RepeatedWork, PrepareCLI,
                                QualifyCLI, ManageChat>) {
                return false;
            } else {
                static_assert(OneOf<Case, Account, Budget, Connection, RegisterCodexContext,
                                    QualifyCodexContext, ResolveNativeQualification>);
                return true;
            }
        },
        command);
}

} // namespace

bool V1ReleaseScope::allows(const WorkerCommand& command) {
    using namespace workerCommand;
    return std::visit(
        [](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (OneOf<Case, Send, Schedule>) {
                return isPlainConversation(payload.thread);
            } else if constexpr (std::same_as<Case, Cursor>) {
                return allowsCursor(payload.command);
            } else if constexpr (std::same_as<Case, Routing>) {
                return allowsRouting(payload.command);
            } else if constexpr (OneOf<Case, PrepareCodexDesktopChat, Work>) {
                return false;
            } else {
                static_assert(
                    OneOf<Case, Snapshot, Discover, ConnectCodexDesktop, Configure, Cancel,
                          ResolveContinuation, Expedite, Pause, PauseUntil, Stop, Resume, CancelApproval,
                          ApprovalShown, WorkPage, WorkCurrent, WorkAssigned, WorkHistory, ShowDashboard>);
                return true;
            }
        },
        command);
}

void V1ReleaseScope::require(const WorkerCommand& command) {
    if (!allows(command))
        throw Refusal::unavailable(std::string(unavailable));
}

bool V1ReleaseScope::allowsDelivery(const ConversationRef& thread, std::string_view message) {
    return thread.visit([](const CodexConversationReference&) { return true; },
                        [](const ScopedCodexThread&) { return true; },
                        [&](const CursorTargetReference&) { return isCursorTest(message); },
                        [](const NativeSessionReference&) { return false; });
}

} // namespace corvane
