/*
 * Builds the engine's prompt for a hook request from the request alone, keeping no state between
 * calls. The context is first turned into a readable place name, which then serves twice: as the
 * start of the label and as the text of a plain terminal surface. The prompt id depends only on
 * the request's id, so a later report that carries just that id still leads to the same prompt.
 */
#include "engine/sources/HookPromptMapper.hpp"

#include "domain/approval/HookRequestSummary.hpp"
#include "domain/text/Graphemes.hpp"
#include "domain/text/PathComponent.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace corvane::HookPromptMapper {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> terminalNames{{
    {"iTerm.app", "iTerm2"},
    {"Apple_Terminal", "Terminal"},
    {"vscode", "VS Code"},
    {"ghostty", "Ghostty"},
    {"WarpTerminal", "Warp"},
}};

// The display name of a TERM_PROGRAM value; an unknown program keeps its own name.
std::string terminalName(const std::string& termProgram) {
    for (const auto& [program, name] : terminalNames) {
        if (program == termProgram)
            return std::string(name);
    }
    return termProgram;
}

// Where the agent runs: the terminal when one is known, otherwise what its entry point says.
std::string contextLabel(const HookContext& context) {
    // Tested before the terminal, so a desktop request that also carries a TERM_PROGRAM such as
    // "vscode" is still labelled Cursor desktop.
    if (context.entrypoint == "cursor-desktop")
        return "Cursor desktop";
    if (context.termProgram)
        return terminalName(*context.termProgram);
    if (!context.entrypoint)
        return "Terminal";
    if (*context.entrypoint == "cursor-cli")
        return "Cursor CLI";
    return "Claude (" + *context.entrypoint + ")";
}

// An agent-supplied name of a surface, kept to the longest such name.
std::string surfaceText(std::string text) {
    return text::shortened(std::move(text), surface::maximumTextLength);
}

Surface surface(const HookRequest& request, const std::string& contextLabel) {
    const HookContext& context = request.context;
    // The entry point alone is not enough: another agent that reports it gets an iTerm or terminal
    // surface.
    if (request.agent == Agent::cursor && context.entrypoint == "cursor-desktop") {
        return surface::CursorDesktop{surfaceText(request.payload.sessionID)};
    }
    // An empty session id counts as none and falls through to the terminal surface.
    if (context.iTermSessionID && !context.iTermSessionID->empty())
        return surface::ITermSession{surfaceText(*context.iTermSessionID)};
    std::optional<std::string> tty;
    if (context.tty)
        tty = surfaceText(*context.tty);
    return surface::Terminal{surfaceText(contextLabel), std::move(tty)};
}

} // namespace

PromptID promptID(const Uuid& requestID) {
    return PromptID{"hook|" + requestID.text()};
}

AgentPrompt prompt(const HookRequest& request) {
    const HookPayload& payload = request.payload;
    const std::string where = contextLabel(request.context);
    std::string label = where;
    if (payload.cwd) {
        // With cwd "/home/me/app" in iTerm2 the label becomes "iTerm2 · app"; when no folder name
        // comes back, the place name stands alone.
        if (const std::string folder = text::lastPathComponent(*payload.cwd); !folder.empty())
            label += " · " + folder;
    }
    HookRequestSummary::Summary summary = request.asked();
    return AgentPrompt{
        .id = promptID(request.id),
        .source = SourceID::hooks,
        .agent = request.agent,
        .channel = Channel::hook,
        .surface = surface(request, where),
        .label = text::shortened(std::move(label), AgentPrompt::maximumLabelLength),
        .summary = std::move(summary.text),
        .family = HookRequestSummary::family(payload.toolName),
        .observeOnly = false,
        .wholeCommand = std::move(summary.wholeCommand),
    };
}

} // namespace corvane::HookPromptMapper
