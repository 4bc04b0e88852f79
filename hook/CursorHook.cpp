#include "hook/CursorHook.hpp"

#include "domain/core/Uuid.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonError.hpp"
#include "hook/HookProcess.hpp"
#include "networking/hook/HookClient.hpp"
#include "platform/RandomIdSource.hpp"

#include <unistd.h>

namespace corvane::hook {
namespace {

constexpr double permissionDeadline = 118;
constexpr double otherEventDeadline = 8;
// A second after the longest decision deadline.
constexpr unsigned runLimit = 119;
// The answer to input that is not an event, and of a run that did not finish in time.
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

std::optional<CursorHookEvent> eventFrom(const std::string& input) {
    try {
        return json::decodeText<CursorHookEvent>(input);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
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

void runCursorHook(const std::filesystem::path& socket) {
    // Every way this run can end prints one line, the time limit's end included.
    endRunAfter(runLimit, noAnswer);
    const auto input = readStandardInput();
    const auto event = input ? eventFrom(*input) : std::nullopt;
    if (!event) {
        writeLine(noAnswer);
        return;
    }
    const CursorHookEvent forwarded = event->forwarded();
    HookContext context = processContext();
    if (const auto ancestor = findCursorAncestor(SystemProcessTable(), ::getppid()))
        context = withCursorAncestor(std::move(context), *ancestor);
    const HookRequest request = cursorHookRequest(forwarded, std::move(context));
    const bool allowed = HookClient::request(request, socket, acknowledgementTimeout) == HookDecision::allow;
    writeLine(forwarded.output(allowed));
}

} // namespace corvane::hook
