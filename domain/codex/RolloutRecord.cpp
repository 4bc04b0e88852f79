/*
 * Turns raw rollout lines into JSON objects and picks typed values out of them. The typed lookups
 * go through member, and those that return pointers point into the object passed in, so a result
 * must not outlive that object. A missing key or a value of the wrong type gives null, false or an
 * empty optional.
 */
#include "domain/codex/RolloutRecord.hpp"

#include "domain/json/JsonError.hpp"
#include "domain/json/JsonText.hpp"

#include <cstring>

namespace corvane::rollout {

bool contains(std::string_view line, std::string_view marker) {
    // glibc's two-way search: linear, and fast on the long lines where it matters.
    return ::memmem(line.data(), line.size(), marker.data(), marker.size()) != nullptr;
}

std::optional<Json> parsedObject(std::string_view line) {
    try {
        // Only a DecodingError counts as "not JSON"; an exception of another type passes on to the
        // caller.
        Json value = json::parse(line);
        if (value.is_object())
            return value;
    } catch (const json::DecodingError&) {
        // Not JSON: nothing to read.
    }
    return std::nullopt;
}

const Json* member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const Json* objectMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

const std::string* textMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

bool textMemberIs(const Json& object, std::string_view key, std::string_view expected) {
    const std::string* text = textMember(object, key);
    return text && *text == expected;
}

std::optional<double> numberMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    // Whole seconds such as 1757080800 convert exactly, since a double holds every integer up to
    // 2^53.
    return value->get<double>();
}

std::optional<Date> recordTime(const Json& record) {
    // A timestamp that is missing, is not text or does not read as a date gives nothing in each
    // case.
    const std::string* timestamp = textMember(record, "timestamp");
    return timestamp ? Date::fromInternetDateTime(*timestamp) : std::nullopt;
}

} // namespace corvane::rollout
