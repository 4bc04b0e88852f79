/*
 * Holds the codec parts that need no template: the wording of kind errors and the forms of UUIDs
 * and dates. A value of the wrong JSON kind ends in kindMismatch, while a string of the right kind
 * with unusable text is reported as corrupted data.
 */
#include "domain/json/Codec.hpp"

namespace corvane::json {

std::string_view kindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    // Neither kind can be written as JSON text, so both share the fallback name.
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return "an unknown value";
}

// Declared noreturn, so typeMismatch has to throw: callers go on to read the value as the expected
// kind.
void kindMismatch(const Json& value, std::string_view expected, const Context& context) {
    context.typeMismatch("Expected " + std::string(expected) + " but found " + std::string(kindName(value)) +
                         " instead.");
}

Uuid Codec<Uuid>::decode(const Json& value, const Context& context) {
    const std::string& text = requireString(value, context);
    if (auto uuid = Uuid::parse(text))
        return *uuid;
    context.dataCorrupted("Attempted to decode UUID from invalid UUID string.");
}

Json Codec<Date>::encode(const Date& value, const Context& context) {
    if (context.options().dates == DateForm::iso8601)
        return value.iso8601();
    return value.secondsSinceReferenceDate;
}

// The options must name the same date form as at encoding; a number is refused under iso8601, a
// string otherwise.
Date Codec<Date>::decode(const Json& value, const Context& context) {
    if (context.options().dates == DateForm::iso8601) {
        if (auto date = Date::fromISO8601(requireString(value, context)))
            return *date;
        context.dataCorrupted("Expected date string to be ISO8601-formatted.");
    }
    // Integers count as numbers too, so 12 reads as 12.0 seconds.
    if (!value.is_number())
        kindMismatch(value, "a number", context);
    return Date{value.get<double>()};
}

} // namespace corvane::json
