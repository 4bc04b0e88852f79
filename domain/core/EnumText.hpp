#pragma once

#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>
#include <optional>
#include <string_view>

namespace corvane {

// Raw texts of plain enumerations. By default an enumeration declared with BOOST_DESCRIBE_ENUM
// has its case names as raw texts. An enumeration whose raw texts differ specialises
// EnumRawTexts with `static constexpr std::string_view texts[]`, one text per case in declaration
// order.
template <class E>
struct EnumRawTexts;

template <class E>
concept DescribedEnum = boost::describe::has_describe_enumerators<E>::value;

namespace detail {
template <class E>
concept HasRawTexts = requires {
    EnumRawTexts<E>::texts;
};
} // namespace detail

// The raw text of a case.
template <DescribedEnum E>
constexpr std::string_view enumText(E value) {
    std::string_view text;
    std::size_t index = 0;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto descriptor) {
        if (descriptor.value == value) {
            if constexpr (detail::HasRawTexts<E>) {
                text = EnumRawTexts<E>::texts[index];
            } else {
                text = descriptor.name;
            }
        }
        ++index;
    });
    return text;
}

// The case whose raw text is exactly `text` (case-sensitive), or none.
template <DescribedEnum E>
constexpr std::optional<E> enumFromText(std::string_view text) {
    std::optional<E> found;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto descriptor) {
        if (!found && enumText(descriptor.value) == text)
            found = descriptor.value;
    });
    return found;
}

// The position of a case in declaration order.
template <DescribedEnum E>
constexpr std::size_t enumOrdinal(E value) {
    std::size_t ordinal = 0, index = 0;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto descriptor) {
        if (descriptor.value == value)
            ordinal = index;
        ++index;
    });
    return ordinal;
}

} // namespace corvane
