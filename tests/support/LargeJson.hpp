#pragma once

#include <cstddef>
#include <string>

namespace corvane::testing {

// A JSON list of the element (a JSON text), repeated until the list is about `bytes` long: input of
// any size whose bulk is not strings.
std::string jsonListOf(const std::string& element, std::size_t bytes);

} // namespace corvane::testing
