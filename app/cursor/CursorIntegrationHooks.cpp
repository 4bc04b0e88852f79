// The Cursor runtime's decision on each Cursor hook request.
#include "app/cursor/CursorIntegration.hpp"
#include "domain/approval/ApprovalScheduler.hpp"
#include "domain/core/ErrorDescription.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorDesktopRegistration.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/sources/CursorDesktopApprovalSource.hpp"
#include "engine/sources/HookPromptMapper.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace corvane {

namespace asio = boost::asio;

namespace {

// Only this exact entry point marks Cursor's desktop app; any other, or none, is the command line.
constexpr std::string_view desktopEntrypoint = "cursor-desktop";

// Why the look after the countdown failed: the backend found the request no longer ready as it
// recorded the allow, or what else failed (the registry's save), its file named within `root`.
std::string whyNotAllowed(const std::exception& error, const std::filesystem::path& root) {
    const auto* refusal = dynamic_cast<const Refusal*>(&error);
    if (refusal != nullptr && refusal->kind() == Refusal::Kind::unavailable)
        return std::string(CursorIntegration::noLongerReady);
    return describedWithFile(error, root);
}

} // namespace

asio::awaitable<HookDecision> CursorIntegration::handleHookRequest(HookRequest request, HookPeer peer,
                                                                   std::shared_ptr<ApprovalEngine> engine) {
    // Every refusal and failure, a withdrawn request included, is no decision: Cursor then asks
    // the user.
    try {
        const auto backend = backend_;
        if (!backend || !request.cursorEvent)
            co_return HookDecision::noDecision;
        const CursorHookEvent& event = *request.cursorEvent;
        const bool desktop = request.context.entrypoint == desktopEntrypoint;
        // A command-line hook whose answer is the same whatever is decided is answered at once; the
        // agent goes on while the backend records the hook, in the order the hooks came.
        if (!desktop && !event.answerFollowsDecision()) {
            CursorExecutionBackend::recordInBackground(backend, std::move(request), std::move(peer));
            co_return HookDecision::noDecision;
        }
        if (desktop)
            co_await backend->ensureFreshAccount();
        const bool recorded = co_await backend->record(request, peer);
        if (const auto source = desktopApprovals_; source && desktop) {
            if (recorded && event.conversationID) {
                // A registered shell command is the source's: Cursor shows its Run card, which the
                // source presses after the countdown.
                if (co_await followDesktopEvent(request, source))
                    co_return HookDecision::noDecision;
            } else if (!recorded && (event.hookEventName == "beforeShellExecution" ||
                                     event.hookEventName == "preToolUse")) {
                const std::string reason = co_await backend->hookRejection(request);
                std::optional<std::string> editIn;
                if (event.hookEventName == "preToolUse")
                    editIn = event.conversationID;
                co_await source->refused(std::string(hookRejected) + reason, std::move(editIn));
            }
        }
        co_return co_await permissionDecision(request, recorded, engine);
    } catch (const std::exception&) {
        co_return HookDecision::noDecision;
    }
}

asio::awaitable<bool>
CursorIntegration::followDesktopEvent(const HookRequest& request,
                                      const std::shared_ptr<CursorDesktopApprovalSource>& source) {
    namespace registration = cursorDesktopRegistration;
    const CursorHookEvent& event = *request.cursorEvent;
    const std::string& conversation = *event.conversationID;
    const std::string& name = event.hookEventName;
    if (name == "beforeShellExecution") {
        const CursorDesktopRegistration answer = co_await backend_->desktopApprovalCommand(request);
        if (const auto* registered = std::get_if<registration::Registered>(&answer)) {
            co_await source->registerRequest(registered->command);
            co_return true;
        }
        co_await source->refused(std::get<registration::Refused>(answer).reason, std::nullopt);
    } else if (name == "preToolUse") {
        const std::optional<CursorDesktopRegistration> answer =
            co_await backend_->desktopEditRequest(request, services_.installation.home);
        if (answer) {
            if (const auto* registered = std::get_if<registration::Registered>(&*answer))
                co_await source->registerRequest(registered->command);
            else
                co_await source->refused(std::get<registration::Refused>(*answer).reason, conversation);
        }
    } else if (name == "afterShellExecution") {
        co_await source->resolve(conversation, event.generationID, event.command);
    } else if (name == "beforeSubmitPrompt" || name == "stop" || name == "sessionEnd") {
        co_await source->resolveConversation(conversation);
    }
    co_return false;
}

asio::awaitable<HookDecision>
CursorIntegration::permissionDecision(const HookRequest& request, bool recorded,
                                      const std::shared_ptr<ApprovalEngine>& engine) {
    if (!request.cursorEvent->permissionEvent())
        co_return recorded ? HookDecision::allow : HookDecision::noDecision;
    const auto backend = backend_;
    if (!recorded || !approvalsEnabled_ || paused_ || !co_await backend->permissionReady(request))
        co_return HookDecision::noDecision;
    // A countdown that would not end within the request's deadline is said so to the hook. An
    // allow ends the prompt only once the hook server tells what became of it, or once the look
    // below keeps it back, so that the prompt is recorded as what Cursor got.
    const AgentPrompt prompt = HookPromptMapper::prompt(request);
    if (const HookDecision decision =
            co_await engine->requestDecision(prompt, request.deadline, ApprovalEngine::AllowEnds::whenTold);
        decision != HookDecision::allow) {
        co_return decision;
    }
    if (const std::optional<std::string> withheld = co_await allowWithheld(request)) {
        co_await engine->hookWithheld(prompt.id, *withheld);
        co_return HookDecision::noDecision;
    }
    co_return HookDecision::allow;
}

asio::awaitable<std::optional<std::string>> CursorIntegration::allowWithheld(const HookRequest& request) {
    // The countdown may have taken seconds: the switch, the pause, the account and readiness are
    // looked at afresh.
    if (!approvalsEnabled_)
        co_return std::string(ApprovalEngine::sourceTurnedOff);
    if (paused_)
        co_return std::string(ApprovalScheduler::pausedReason);
    // A failure keeps the allow back too, with what it says. A withdrawal of the request breaks the
    // look off, and the prompt then ends with the hook server's word that the answer went unsent.
    const auto backend = backend_;
    try {
        co_await backend->refresh(true);
        if ((co_await backend->snapshot()).issue || !co_await backend->permissionReady(request))
            co_return std::string(noLongerReady);
        co_await backend->markPermissionAllowed(request);
    } catch (const std::exception& error) {
        co_return whyNotAllowed(error, services_.paths.root());
    }
    co_return std::nullopt;
}

} // namespace corvane
