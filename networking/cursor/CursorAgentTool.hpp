#pragma once

#include "domain/cursor/CursorAccount.hpp"
#include "storage/cursor/CursorInstallation.hpp"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace corvane {

// Cursor's agent command-line tool of an installation, asked about itself. Each call runs the tool
// again and blocks its caller for as long as the tool runs, so callers run it off the main thread.
namespace CursorAgentTool {

// What a machine without Cursor's agent tool reads: no account can be asked for, and none is
// wrong. It says where the tool is looked for and where it comes from, since it is the step that
// the user takes next.
inline constexpr std::string_view notInstalled =
    "Cursor CLI is not installed: Corvane looks for Cursor's agent at ~/.local/bin/agent, where Cursor's own "
    "installer puts it";

// Why readAbout would refuse before starting anything, read without running a program: this
// process's environment would bill another way than included usage, or the agent tool is not
// installed. Nothing when the tool would be run. Cheap enough to ask on every refresh, so that a
// machine without the tool reads its absence as a value, not as a failure each time.
std::optional<std::string> aboutUnavailability(const CursorInstallation& installation);

// The agent tool's description of itself ("about --format json"), run with a 12-second limit.
// Refuses (Refusal, unavailable) before starting anything for the reason aboutUnavailability gives.
std::string readAbout(const CursorInstallation& installation, std::stop_token stop = {});

// The account that both the agent tool and the desktop app are signed in to, from the agent
// tool's description read now (CursorInstallation::account of readAbout).
CursorAccount readAccount(const CursorInstallation& installation, std::stop_token stop = {});

} // namespace CursorAgentTool
} // namespace corvane
