#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The Codex builds this system works with. Versions are compared as exact texts: no trimming,
// no letter case folded, no prefix or range rules.
namespace CodexDesktopContract {

// The codex command-line versions whose records this system relies on, the older one first.
inline constexpr std::array<std::string_view, 2> supportedCLIVersions{"0.167.0-alpha.3.2",
                                                                      "0.167.0-alpha.4.1"};

// Whether an app's short version string is a supported Codex desktop build ("26.1103.60933",
// "26.1106.51428"); no version is not supported.
bool supportsApp(const std::optional<std::string>& version);

// Whether a codex command-line version, as Codex records it, is a supported one
// ("0.167.0-alpha.3.2", "0.167.0-alpha.4.1"); no version is not supported.
bool supportsNativeCLI(const std::optional<std::string>& version);

} // namespace CodexDesktopContract
} // namespace corvane
