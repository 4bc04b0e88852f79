#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The host of a URL (or of a reference that starts with "//"), as written: percent escapes stay
// as they are and an IPv6 address loses its brackets. Gives nothing when the text is not a valid
// URI reference or has no host ("example.com/page", "file:///etc", "mailto:a@b.c").
std::optional<std::string> urlHost(std::string_view text);

} // namespace corvane
