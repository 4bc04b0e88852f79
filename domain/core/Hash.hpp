#pragma once

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cstddef>
#include <functional>

namespace corvane {

// Mixes the hash of `value` into `seed`. Hashes only need to agree with equality.
template <class T>
void hashCombine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class... T>
std::size_t hashValues(const T&... values) {
    std::size_t seed = 0;
    (hashCombine(seed, values), ...);
    return seed;
}

// Hashes every public field of a record declared with BOOST_DESCRIBE_STRUCT, in order. Used to
// give value records a std::hash that agrees with their memberwise equality.
template <class T>
struct RecordHash {
    std::size_t operator()(const T& value) const {
        std::size_t seed = 0;
        boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
            [&](auto member) { hashCombine(seed, value.*member.pointer); });
        return seed;
    }
};

} // namespace corvane
