#pragma once

#include <cstddef>
#include <string>

namespace corvane::testing {

// A JSON list of the element (a JSON text), repeated until the list is about `bytes` long: input of
// any size whose bulk is not strings.
std::string jsonListOf(const std::string& element, std::size_t bytes);

// The members "k0":0 … of an object, `count` of them, without its braces: an object of many keys.
std::string jsonKeysOf(std::size_t count);

} // namespace corvane::testing
