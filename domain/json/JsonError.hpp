#pragma once

#include "domain/core/Error.hpp"

#include <string>

namespace corvane::json {

// A document that cannot be read as the expected value. what() is the sentence describing the
// problem; path() names where in the document it was found ("outcome.leftForYou._0").
class DecodingError : public Error {
public:
    enum class Kind { typeMismatch, keyNotFound, valueNotFound, dataCorrupted };

    DecodingError(Kind kind, const std::string& message, std::string path)
        : Error(message)
        , kind_(kind)
        , path_(std::move(path)) {}

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }

private:
    Kind kind_;
    std::string path_;
};

// A document nested deeper than the parse allows: a DecodingError of its own kind of cause, with
// the same sentence as any other text that is not read as JSON.
class NestedTooDeeply : public DecodingError {
public:
    explicit NestedTooDeeply(const std::string& message)
        : DecodingError(Kind::dataCorrupted, message, "") {}
};

// A value that has no JSON form, such as a non-finite number.
class EncodingError : public Error {
public:
    using Error::Error;
};

} // namespace corvane::json
