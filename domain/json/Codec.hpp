#pragma once

// The system's JSON rules, implemented once for every type:
// - a record (BOOST_DESCRIBE_STRUCT) is an object keyed by its field names in declaration order;
//   unknown keys are ignored; every non-optional field is required; an absent optional is not
//   written, and a missing key or null reads as absent;
// - a plain enumeration (BOOST_DESCRIBE_ENUM) is its raw text, matched exactly;
// - an enumeration with payloads is a std::variant of case records (each with a `caseName`); it
//   is an object with exactly one case-name key (other keys are ignored) whose value holds the
//   payload fields: labelled ones by name, unlabelled ones as "_0", "_1", ... (a case declares
//   `positional = true` when all its payload values are unlabelled, or `unlabelled = N` when
//   only the first N are);
// - integers must be whole numbers within range, booleans must be booleans;
// - UUIDs are upper-case text, read in either case; dates follow CodingOptions::dates.

#include "domain/core/Date.hpp"
#include "domain/core/EnumText.hpp"
#include "domain/core/SharedText.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/Context.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonFwd.hpp"
#include "domain/json/JsonText.hpp"

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace corvane::json {

// ---- Entry points ----

template <class T>
Json encode(const T& value, const CodingOptions& options = {}) {
    const Context context(options);
    return Codec<T>::encode(value, context);
}

template <class T>
T decode(const Json& document, const CodingOptions& options = {}) {
    const Context context(options);
    return Codec<T>::decode(document, context);
}

// Parses the text and decodes it as T.
template <class T>
T decodeText(std::string_view text, const CodingOptions& options = {}) {
    return decode<T>(parse(text), options);
}

// Encodes the value and writes it as text.
template <class T>
std::string encodeText(const T& value, const WriteOptions& writeOptions = {},
                       const CodingOptions& options = {}) {
    return write(encode(value, options), writeOptions);
}

// ---- Building blocks for codecs ----

// The name of a JSON value's kind, for error messages.
std::string_view kindName(const Json& value);

[[noreturn]] void kindMismatch(const Json& value, std::string_view expected, const Context& context);

inline void requireObject(const Json& value, const Context& context) {
    if (!value.is_object())
        kindMismatch(value, "an object", context);
}

inline void requireArray(const Json& value, const Context& context) {
    if (!value.is_array())
        kindMismatch(value, "an array", context);
}

inline const std::string& requireString(const Json& value, const Context& context) {
    if (!value.is_string())
        kindMismatch(value, "a string", context);
    return value.get_ref<const std::string&>();
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept DescribedRecord = std::is_class_v<T> && boost::describe::has_describe_members<T>::value;

// A case of an enumeration with payloads: a described record with its case name.
template <class T>
concept PayloadCase = DescribedRecord<T> && requires {
    { T::caseName } -> std::convertible_to<std::string_view>;
};

// How many leading payload values of a case are unlabelled: all of them for `positional = true`,
// the first `unlabelled` ones when the case declares that count, else none.
template <class T>
constexpr std::size_t unlabelledPayloadValues() {
    if constexpr (requires { T::unlabelled; }) {
        return T::unlabelled;
    } else if constexpr (requires { T::positional; }) {
        return T::positional ? std::numeric_limits<std::size_t>::max() : 0;
    } else {
        return 0;
    }
}

// Whether T's form includes null (a JSONValue does), so a required field may hold it.
template <class T>
constexpr bool acceptsNull() {
    if constexpr (requires { Codec<T>::acceptsNull; }) {
        return Codec<T>::acceptsNull;
    } else {
        return false;
    }
}

// A wrapper of one text (`rawValue`) that is written as a bare JSON string: identifiers such as
// a source or prompt id.
template <class T>
concept TextWrapper = !DescribedRecord<T> && std::is_class_v<T> && requires(const T& value) {
    { value.rawValue } -> std::convertible_to<std::string>;
    T{std::string()};
};

// Writes one field into `object` under `key`: an absent optional is left out.
template <class T>
void encodeField(Json& object, std::string_view key, const T& field, const Context& context) {
    const std::string name(key);
    if constexpr (IsOptional<T>::value) {
        if (field)
            object[name] = Codec<typename T::value_type>::encode(*field, context.member(key));
    } else {
        object[name] = Codec<T>::encode(field, context.member(key));
    }
}

// Reads one field from `object`: a required field must be present and not null; an optional one
// is absent when missing or null.
template <class T>
void decodeField(const Json& object, std::string_view key, T& field, const Context& context) {
    const auto found = object.find(key);
    const Context memberContext = context.member(key);
    if constexpr (IsOptional<T>::value) {
        if (found == object.end() || found->is_null()) {
            field.reset();
        } else {
            field = Codec<typename T::value_type>::decode(*found, memberContext);
        }
    } else {
        if (found == object.end()) {
            context.fail(DecodingError::Kind::keyNotFound,
                         "No value associated with key \"" + std::string(key) + "\".");
        }
        if (found->is_null() && !acceptsNull<T>()) {
            memberContext.fail(DecodingError::Kind::valueNotFound,
                               "Expected a value but found null instead.");
        }
        field = Codec<T>::decode(*found, memberContext);
    }
}

// The key of a record's field: "_0", "_1", ... (its position) for the first `unlabelled` fields,
// its name for the others. The position is appended to "_" rather than "_" put in front of it:
// GCC 12 takes the literal put in front of a temporary string for a copy between overlapping
// buffers (-Wrestrict, GCC bugs 105329 and 105651), here in every file that inlines the key.
inline std::string memberKey(std::string_view name, std::size_t index, std::size_t unlabelled) {
    if (index >= unlabelled)
        return std::string(name);
    std::string key = "_";
    key += std::to_string(index);
    return key;
}

// The fields of a described record, written into or read from an object; the first
// `unlabelled` ones are keyed by position.
template <class T, std::size_t unlabelled = 0>
void encodeMembers(Json& object, const T& value, const Context& context) {
    std::size_t index = 0;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto member) {
            encodeField(object, memberKey(member.name, index, unlabelled), value.*member.pointer, context);
            ++index;
        });
}

template <class T, std::size_t unlabelled = 0>
void decodeMembers(const Json& object, T& value, const Context& context) {
    std::size_t index = 0;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto member) {
            decodeField(object, memberKey(member.name, index, unlabelled), value.*member.pointer, context);
            ++index;
        });
}

// ---- Generic codecs ----

template <>
struct Codec<bool> {
    static Json encode(bool value, const Context&) { return value; }
    static bool decode(const Json& value, const Context& context) {
        if (!value.is_boolean())
            kindMismatch(value, "a boolean", context);
        return value.get<bool>();
    }
};

template <std::integral T>
requires(!std::same_as<T, bool>) struct Codec<T> {
    static Json encode(T value, const Context&) { return value; }

    static T decode(const Json& value, const Context& context) {
        using Limits = std::numeric_limits<T>;
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(Limits::max()))
                return static_cast<T>(number);
        } else if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (std::in_range<T>(number))
                return static_cast<T>(number);
        } else if (value.is_number_float()) {
            // A whole number written with a fraction or exponent ("2.0", "1e3") is still whole.
            const double number = value.get<double>();
            // The bounds are powers of two (or zero), so both comparisons are exact.
            if (std::isfinite(number) && number == std::trunc(number) &&
                number >= static_cast<double>(Limits::min()) &&
                number < static_cast<double>(Limits::max()) + 1.0) {
                return static_cast<T>(number);
            }
        } else {
            kindMismatch(value, "a number", context);
        }
        context.dataCorrupted("Parsed JSON number <" + write(value) + "> does not fit in the integer type.");
    }
};

template <std::floating_point T>
struct Codec<T> {
    static Json encode(T value, const Context&) { return static_cast<double>(value); }
    static T decode(const Json& value, const Context& context) {
        if (!value.is_number())
            kindMismatch(value, "a number", context);
        return static_cast<T>(value.get<double>());
    }
};

template <>
struct Codec<std::string> {
    static Json encode(const std::string& value, const Context&) { return value; }
    static std::string decode(const Json& value, const Context& context) {
        return requireString(value, context);
    }
};

template <>
struct Codec<SharedText> {
    static Json encode(const SharedText& value, const Context&) { return value.str(); }
    static SharedText decode(const Json& value, const Context& context) {
        return requireString(value, context);
    }
};

template <>
struct Codec<Uuid> {
    static Json encode(const Uuid& value, const Context&) { return value.text(); }
    static Uuid decode(const Json& value, const Context& context);
};

template <>
struct Codec<Date> {
    static Json encode(const Date& value, const Context& context);
    static Date decode(const Json& value, const Context& context);
};

template <class T>
struct Codec<std::vector<T>> {
    static Json encode(const std::vector<T>& values, const Context& context) {
        Json array = Json::array();
        for (std::size_t i = 0; i < values.size(); ++i) {
            array.push_back(Codec<T>::encode(values[i], context.element(i)));
        }
        return array;
    }
    static std::vector<T> decode(const Json& value, const Context& context) {
        requireArray(value, context);
        std::vector<T> values;
        values.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            values.push_back(Codec<T>::decode(value[i], context.element(i)));
        }
        return values;
    }
};

// A dictionary keyed by text is an object.
template <class T>
struct Codec<std::map<std::string, T>> {
    static Json encode(const std::map<std::string, T>& values, const Context& context) {
        Json object = objectWithRoom(values.size());
        for (const auto& [key, value] : values) {
            appendNewMember(object, key, Codec<T>::encode(value, context.member(key)));
        }
        return object;
    }
    static std::map<std::string, T> decode(const Json& value, const Context& context) {
        requireObject(value, context);
        std::map<std::string, T> values;
        for (auto it = value.begin(); it != value.end(); ++it) {
            values.emplace(it.key(), Codec<T>::decode(it.value(), context.member(it.key())));
        }
        return values;
    }
};

template <TextWrapper T>
struct Codec<T> {
    static Json encode(const T& value, const Context&) { return value.rawValue; }
    static T decode(const Json& value, const Context& context) { return T{requireString(value, context)}; }
};

template <DescribedEnum E>
struct Codec<E> {
    static Json encode(E value, const Context&) { return std::string(enumText(value)); }
    static E decode(const Json& value, const Context& context) {
        const std::string& text = requireString(value, context);
        if (const auto found = enumFromText<E>(text))
            return *found;
        context.dataCorrupted("Cannot initialize from invalid raw value \"" + text + "\".");
    }
};

// The form of a described record. Every record without a form of its own is written this way;
// a record whose codec should be compiled once declares `Codec<T>` in its header and defines its
// functions through this one in its .cpp.
template <DescribedRecord T>
struct RecordCodec {
    static Json encode(const T& value, const Context& context) {
        Json object = Json::object();
        encodeMembers(object, value, context);
        return object;
    }
    static T decode(const Json& value, const Context& context) {
        requireObject(value, context);
        T result{};
        decodeMembers(value, result, context);
        return result;
    }
};

template <DescribedRecord T>
requires(!PayloadCase<T>) struct Codec<T> : RecordCodec<T> {
};

inline constexpr std::string_view invalidNumberOfKeys = "Invalid number of keys found, expected one.";

// The form of an enumeration with payloads, like RecordCodec for records: a variant whose codec
// should be compiled once defines its `Codec` through this one in its .cpp.
template <class Variant>
struct PayloadEnumCodec;

template <PayloadCase... Cases>
struct PayloadEnumCodec<std::variant<Cases...>> {
    using Value = std::variant<Cases...>;

    static Json encode(const Value& value, const Context& context) {
        return std::visit(
            [&](const auto& payload) {
                using Case = std::decay_t<decltype(payload)>;
                const std::string_view name = Case::caseName;
                Json fields = Json::object();
                encodeMembers<Case, unlabelledPayloadValues<Case>()>(fields, payload, context.member(name));
                Json object = Json::object();
                object[std::string(name)] = std::move(fields);
                return object;
            },
            value);
    }

    static Value decode(const Json& value, const Context& context) {
        requireObject(value, context);
        std::size_t caseKeys = 0;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isCaseName(it.key()))
                ++caseKeys;
        }
        if (caseKeys != 1)
            context.typeMismatch(std::string(invalidNumberOfKeys));
        std::optional<Value> result;
        (decodeCase<Cases>(value, context, result), ...);
        return std::move(*result);
    }

private:
    static bool isCaseName(std::string_view key) { return ((key == Cases::caseName) || ...); }

    template <class Case>
    static void decodeCase(const Json& value, const Context& context, std::optional<Value>& result) {
        const auto found = value.find(Case::caseName);
        if (result || found == value.end())
            return;
        const Context caseContext = context.member(Case::caseName);
        requireObject(*found, caseContext);
        Case payload{};
        decodeMembers<Case, unlabelledPayloadValues<Case>()>(*found, payload, caseContext);
        result.emplace(std::move(payload));
    }
};

template <PayloadCase... Cases>
struct Codec<std::variant<Cases...>> : PayloadEnumCodec<std::variant<Cases...>> {};

} // namespace corvane::json
