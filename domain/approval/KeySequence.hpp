#pragma once

#include "domain/core/Hash.hpp"

#include <boost/describe/class.hpp>
#include <string>

namespace corvane {

// What is typed into a terminal session to answer a prompt.
struct KeySequence {
    std::string text;
    bool newline = false; // Return is pressed after the text

    friend bool operator==(const KeySequence&, const KeySequence&) = default;
};
BOOST_DESCRIBE_STRUCT(KeySequence, (), (text, newline))

} // namespace corvane

template <>
struct std::hash<corvane::KeySequence> : corvane::RecordHash<corvane::KeySequence> {};
