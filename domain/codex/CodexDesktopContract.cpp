/*
 * Answers whether a version is on one of two fixed lists. A new desktop build is added here, a new
 * command-line version in the header, where other code also reads that list by position.
 */
#include "domain/codex/CodexDesktopContract.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvane::CodexDesktopContract {
namespace {

constexpr std::array<std::string_view, 2> supportedAppBuilds = {"26.1103.60933", "26.1106.51428"};

bool listed(const auto& versions, const std::optional<std::string>& version) {
    return version && std::find(versions.begin(), versions.end(), *version) != versions.end();
}

} // namespace

bool supportsApp(const std::optional<std::string>& version) {
    return listed(supportedAppBuilds, version);
}

bool supportsNativeCLI(const std::optional<std::string>& version) {
    return listed(supportedCLIVersions, version);
}

} // namespace corvane::CodexDesktopContract
