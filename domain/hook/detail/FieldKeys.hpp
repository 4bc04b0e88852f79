#pragma once

// For records whose JSON keys an agent fixes ("hook_event_name", "tool_input"): one list of
// (key, field) pairs per type drives its encoding, decoding and hash, so the keys are written down
// once. Include only from .cpp files: it brings in the whole codec.

#include "domain/core/Hash.hpp"
#include "domain/json/Codec.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::detail {

// Specialised per record with
//     template <class Record, class Visit> static void forEach(Record& record, Visit&& visit)
// calling visit(key, field) for every field in declaration order; Record is the type or its
// const form.
template <class T>
struct FieldKeys;

template <class T>
json::Json encodeKeyedFields(const T& value, const json::Context& context) {
    json::Json object = json::Json::object();
    FieldKeys<T>::forEach(value, [&](std::string_view key, const auto& field) {
        json::encodeField(object, key, field, context);
    });
    return object;
}

template <class T>
T decodeKeyedFields(const json::Json& value, const json::Context& context) {
    json::requireObject(value, context);
    T result{};
    FieldKeys<T>::forEach(
        result, [&](std::string_view key, auto& field) { json::decodeField(value, key, field, context); });
    return result;
}

// Field hashing that also covers the lists and maps std::hash has no form for; an optional adds
// whether it is present. All forms are declared first so that each can hash the others.
template <class T>
void hashField(std::size_t& seed, const T& field);
template <class T>
void hashField(std::size_t& seed, const std::optional<T>& field);
template <class T>
void hashField(std::size_t& seed, const std::vector<T>& list);
template <class Key, class Value>
void hashField(std::size_t& seed, const std::map<Key, Value>& map);

template <class T>
void hashField(std::size_t& seed, const T& field) {
    hashCombine(seed, field);
}

template <class T>
void hashField(std::size_t& seed, const std::optional<T>& field) {
    hashCombine(seed, field.has_value());
    if (field)
        hashField(seed, *field);
}

template <class T>
void hashField(std::size_t& seed, const std::vector<T>& list) {
    hashCombine(seed, list.size());
    for (const T& element : list)
        hashField(seed, element);
}

template <class Key, class Value>
void hashField(std::size_t& seed, const std::map<Key, Value>& map) {
    hashCombine(seed, map.size());
    for (const auto& [key, value] : map) {
        hashField(seed, key);
        hashField(seed, value);
    }
}

template <class T>
std::size_t hashKeyedFields(const T& value) {
    std::size_t seed = 0;
    FieldKeys<T>::forEach(value, [&](std::string_view, const auto& field) { hashField(seed, field); });
    return seed;
}

} // namespace corvane::detail
