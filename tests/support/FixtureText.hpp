#pragma once

#include <string>
#include <string_view>

namespace corvane::testing {

// The text of a file under tests/fixtures; throws when it is missing.
std::string fixtureText(std::string_view relativePath);

} // namespace corvane::testing
