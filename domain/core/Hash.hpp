#pragma once

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace corvane {

template <class T>
std::size_t hashValue(const T& value);

// Mixes the hash of `value` into `seed`. Hashes only need to agree with equality.
template <class T>
void hashCombine(std::size_t& seed, const T& value) {
    seed ^= hashValue(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class... T>
std::size_t hashValues(const T&... values) {
    std::size_t seed = 0;
    (hashCombine(seed, values), ...);
    return seed;
}

namespace detail {
template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};
template <class T>
struct IsOptionalValue : std::false_type {};
template <class T>
struct IsOptionalValue<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
} // namespace detail

// The hash of any value: records declared with BOOST_DESCRIBE_STRUCT hash their public fields in
// order, enumerations with payloads their case and payload, optionals their presence and value,
// lists their length and elements; everything else uses std::hash.
template <class T>
std::size_t hashValue(const T& value) {
    if constexpr (detail::IsVariant<T>::value) {
        return std::visit([&](const auto& payload) { return hashValues(value.index(), payload); }, value);
    } else if constexpr (detail::IsOptionalValue<T>::value) {
        return value ? hashValues(true, *value) : hashValue(false);
    } else if constexpr (detail::IsVector<T>::value) {
        std::size_t seed = hashValue(value.size());
        for (const auto& element : value)
            hashCombine(seed, element);
        return seed;
    } else if constexpr (std::is_class_v<T> && boost::describe::has_describe_members<T>::value) {
        std::size_t seed = 0;
        boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
            [&](auto member) { hashCombine(seed, value.*member.pointer); });
        return seed;
    } else {
        return std::hash<T>{}(value);
    }
}

// A std::hash for value records: `template <> struct std::hash<R> : corvane::RecordHash<R> {};`
template <class T>
struct RecordHash {
    std::size_t operator()(const T& value) const { return hashValue(value); }
};

} // namespace corvane
