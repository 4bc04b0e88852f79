#include "domain/hook/HookContext.hpp"

#include <string_view>

namespace corvane {
namespace {

std::optional<std::string> variable(const std::map<std::string, std::string>& environment,
                                    const std::string& name) {
    const auto found = environment.find(name);
    if (found == environment.end())
        return std::nullopt;
    return found->second;
}

// iTerm2 sets ITERM_SESSION_ID to "w0t0p0:" followed by the session's id, and its scripting
// interface knows the session by that id alone. The value is cut at colons into at most two
// non-empty pieces and the last one is kept: "w0t0p0:ABC" gives "ABC", "a:b:c" gives "b:c",
// "w0t0p0:" gives "w0t0p0". A value with no piece at all (empty, or colons only) stays whole.
std::string sessionAfterFirstColon(std::string_view value) {
    const std::size_t start = value.find_first_not_of(':');
    if (start == std::string_view::npos)
        return std::string(value);
    const std::size_t colon = value.find(':', start);
    if (colon == std::string_view::npos)
        return std::string(value.substr(start));
    const std::string_view rest = value.substr(colon + 1);
    return std::string(rest.empty() ? value.substr(start, colon - start) : rest);
}

} // namespace

HookContext HookContext::fromEnvironment(const std::map<std::string, std::string>& environment,
                                         std::optional<std::string> tty) {
    HookContext context;
    context.termProgram = variable(environment, "TERM_PROGRAM");
    if (const auto session = variable(environment, "ITERM_SESSION_ID")) {
        context.iTermSessionID = sessionAfterFirstColon(*session);
    }
    context.tty = std::move(tty);
    context.entrypoint = variable(environment, "CLAUDE_CODE_ENTRYPOINT");
    context.cursorRunID = variable(environment, "CORVANE_CURSOR_RUN_ID");
    return context;
}

} // namespace corvane
