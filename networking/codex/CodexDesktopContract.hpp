#pragma once

#include <optional>
#include <string>

namespace corvane {

// The Codex builds this system works with. Versions are compared as exact texts: no trimming,
// no letter case folded, no prefix or range rules.
namespace CodexDesktopContract {

// Whether an app's short version string is a supported Codex desktop build ("26.1103.60933",
// "26.1106.51428"); no version is not supported.
bool supportsApp(const std::optional<std::string>& version);

// Whether a codex command-line version, as Codex records it, is a supported one
// ("0.167.0-alpha.3.2", "0.167.0-alpha.4.1"); no version is not supported.
bool supportsNativeCLI(const std::optional<std::string>& version);

} // namespace CodexDesktopContract
} // namespace corvane
