#pragma once

#include <optional>
#include <string>
#include <string_view>

// The signing identity that Corvane's own processes require of each other.
namespace corvane::WorkerIdentity {

// The application's own signing identifier.
inline constexpr std::string_view applicationIdentifier = "com.mirelund.corvane";

// The code requirement for a program signed with `identifier` by the team of the running
// program's own signature: chained to Apple, carrying the identifier, and with a leaf certificate
// whose organisational unit is the team. A program whose signature names no team cannot build it:
// Refusal unavailable, "Control commands require a Developer ID-signed app".
std::string requirement(std::string_view identifier, const std::optional<std::string>& teamIdentifier);

} // namespace corvane::WorkerIdentity
