#pragma once

// Reading the records of a Codex rollout (one JSON object a line).
//
// Every reader tests a raw line for the bytes of a quoted marker ("\"event_msg\"") before it
// parses anything, so that the bulky records that make up most of a rollout (tool calls and
// their output) are never parsed. Values are read as loosely as the files may hold them: a
// missing key and a value of another type both give nothing.

#include "domain/core/Date.hpp"
#include "domain/json/Json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::rollout {

using json::Json;

// Whether the raw line holds the marker's bytes.
bool contains(std::string_view line, std::string_view marker);

// The line as a JSON object; nothing when it does not parse (through the system's JSON layer,
// so nesting deeper than its limit does not parse either) or is not an object.
std::optional<Json> parsedObject(std::string_view line);

// The member of an object, when present (any type, null included).
const Json* member(const Json& object, std::string_view key);
// The member when it is an object.
const Json* objectMember(const Json& object, std::string_view key);
// The member when it is text.
const std::string* textMember(const Json& object, std::string_view key);
// Whether the member is text equal to `expected`.
bool textMemberIs(const Json& object, std::string_view key, std::string_view expected);
// The member when it is a number, integer or not, as a double (a Boolean is not a number).
std::optional<double> numberMember(const Json& object, std::string_view key);

// The record's "timestamp": an internet date-time with or without a fraction of a second.
std::optional<Date> recordTime(const Json& record);

// A time that a rollout gives as seconds since 1970.
inline Date unixDate(double seconds) {
    return Date::fromUnixSeconds(seconds);
}

} // namespace corvane::rollout
