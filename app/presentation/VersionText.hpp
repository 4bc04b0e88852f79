#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The version as the About section shows it: the short version and, in parentheses, the build
// number; a part that is absent reads "?" ("1.4 (212)", "1.4 (?)").
std::string versionText(std::optional<std::string_view> shortVersion, std::optional<std::string_view> build);

} // namespace corvane
