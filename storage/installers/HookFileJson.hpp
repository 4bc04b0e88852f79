#pragma once

#include "domain/json/JsonFwd.hpp"

#include <string>
#include <string_view>

// Reading the agents' hook files, which are JSON documents the installers only partly understand:
// everything they do not look at is carried through as it is.
namespace corvane {

// Whether the value is an array whose every element is an object (an empty array is one).
bool isArrayOfObjects(const json::Json& value);

// The text of the object's member, or nothing when the member is missing or not a string.
const std::string* stringMember(const json::Json& object, std::string_view key);

} // namespace corvane
