#include "hook/CursorHook.hpp"

#include "domain/approval/Agent.hpp"
#include "domain/core/Error.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookPayload.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/Json.hpp"
#include "hook/HookInput.hpp"
#include "hook/HookProcess.hpp"
#include "platform/RandomIdSource.hpp"

#include <optional>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace corvane::hook {
namespace {

constexpr double permissionDeadline = 118;
constexpr double otherEventDeadline = 8;
// A second after the longest decision deadline.
constexpr unsigned runLimit = 119;
// The answer to input that is not an event or not read whole, and of a run that did not finish in
// time.
constexpr std::string_view noAnswer = "{}";

HookPayload payloadOf(const CursorHookEvent& event) {
    HookPayload payload;
    payload.hookEventName = event.hookEventName;
    payload.sessionID = event.conversationID.value_or("");
    payload.cwd = event.cwd;
    if (!payload.cwd && event.workspaceRoots && !event.workspaceRoots->empty())
        payload.cwd = event.workspaceRoots->front();
    payload.toolName = event.hookEventName == "beforeShellExecution" ? "Shell" : event.toolName;
    if (auto input = event.mappedToolInput()) {
        payload.toolInput = std::move(*input);
    } else if (event.command) {
        payload.toolInput.emplace();
        payload.toolInput->emplace("command", JSONValue(json::Json(*event.command)));
    }
    payload.toolUseID = event.toolUseID;
    return payload;
}

// The event the document holds; nothing for JSON that is no Cursor hook event.
std::optional<CursorHookEvent> eventFrom(const json::Json& document) {
    try {
        return json::decode<CursorHookEvent>(document);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The context of the run, with the Cursor process it runs under when one is found.
HookContext cursorContext() {
    HookContext context = processContext();
    if (const auto ancestor = findCursorAncestor(SystemProcessTable(), ::getppid()))
        context = withCursorAncestor(std::move(context), *ancestor);
    return context;
}

} // namespace

HookRequest cursorHookRequest(const CursorHookEvent& forwarded, HookContext context) {
    const double deadline = forwarded.permissionEvent() ? permissionDeadline : otherEventDeadline;
    return HookRequest(platform::randomUuid(), Agent::cursor, payloadOf(forwarded), std::move(context),
                       deadline, forwarded);
}

HookContext withCursorAncestor(HookContext context, const CursorAncestor& ancestor) {
    const bool desktop = ancestor.program == CursorProgram::desktopApp;
    context.entrypoint = desktop ? "cursor-desktop" : "cursor-cli";
    context.agentProcessID = ancestor.identity.pid;
    context.agentProcessBirth = ancestor.identity.key();
    context.agentExecutable = ancestor.executable;
    if (desktop) {
        context.iTermSessionID.reset();
        context.tty.reset();
    }
    return context;
}

void runCursorHook(const CorvaneLocation& corvane) {
    // Until the input has come, the longest deadline of any event is the one that holds.
    const RunTime time(permissionDeadline, runLimit);
    // Every way this run can end prints one line, the time limit's end included.
    endRunAfter(runLimit, noAnswer);
    const HookInput input = readHookInput(time.inputUntil());
    std::optional<CursorHookEvent> forwarded;
    if (input.document) {
        const auto event = eventFrom(*input.document);
        if (!event) {
            writeLine(noAnswer);
            return;
        }
        forwarded = event->forwarded();
    } else if (input.eventName) {
        forwarded = CursorHookEvent(*input.eventName);
    }
    // Input that was not read whole is sent only to be recorded, with why; when nothing of it
    // could be read it names no event, and Corvane has as long as for events that ask nothing.
    const HookRequest request =
        input.forSending(forwarded ? cursorHookRequest(*forwarded, cursorContext())
                                   : HookRequest(platform::randomUuid(), Agent::cursor, HookPayload{},
                                                 cursorContext(), otherEventDeadline),
                         time);
    const bool allowed = askCorvane(request, corvane) == HookDecision::allow;
    writeLine(request.readWhole() ? forwarded->output(allowed) : noAnswer);
}

} // namespace corvane::hook
