#pragma once

#include "domain/core/PathCanonicaliser.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The two "codex" links that make the Codex desktop app open a conversation or a new chat in a
// project folder, and the rule that says whether opening one now would disturb the user. Links
// are built for the default Codex profile only. Nothing here opens a link or reads a file beyond
// what the canonicaliser does.
namespace CodexDesktopRoute {

// The link of a new chat in the workspace, carrying the staging prompt:
// "codex://threads/new?mode=codex&path=<canonical workspace>&prompt=<staging prompt>", each
// query value percent-encoded (everything but letters, digits, "-", ".", "_", "~" and "/"), so
// the items parse back unchanged. Throws Refusal (invalid): "Choose a local project
// folder in the default Codex profile" when the workspace is not absolute, is the root folder
// once canonical, or `home` is not `defaultHome` once both are canonical.
std::string preparationURL(std::string_view workspace, std::string_view home, std::string_view defaultHome,
                           const PathCanonicaliser& canonical);

// The link of a conversation: "codex://threads/" + its UUID in lower case + "?hostId=local".
// Throws Refusal (unavailable) "Open the exact Codex account's chat before
// continuing" when the id is not a UUID (hyphenated, either case) or `home` is not `defaultHome`
// once both are canonical.
std::string url(std::string_view conversation, std::string_view home, std::string_view defaultHome,
                const PathCanonicaliser& canonical);

// Whether a link may be opened now: always while the Codex desktop app is not the active
// application; while it is, only after at least 5 seconds (a finite number) without user input.
bool mayOpen(bool appIsActive, std::optional<double> inputIdleSeconds);

} // namespace CodexDesktopRoute
} // namespace corvane
