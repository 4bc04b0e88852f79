#pragma once

#include "domain/json/JsonError.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::json {

// How dates are written and read. Stores and sockets use seconds since 2001-01-01 (a number);
// the activity log uses ISO 8601 text with whole seconds.
enum class DateForm { secondsSinceReferenceDate, iso8601 };

struct CodingOptions {
    DateForm dates = DateForm::secondsSinceReferenceDate;
};

// Where a codec is in the document it encodes or decodes, with the options of the whole call.
// Contexts live on the stack and point at their parent, so tracking the path costs nothing until
// an error names it.
class Context {
public:
    explicit Context(const CodingOptions& options)
        : options_(options) {}

    const CodingOptions& options() const { return options_; }

    Context member(std::string_view key) const { return Context(options_, this, key, npos); }
    Context element(std::size_t index) const { return Context(options_, this, {}, index); }

    // "outcome.leftForYou._0", "items[2].id"; empty at the top.
    std::string path() const;

    [[noreturn]] void fail(DecodingError::Kind kind, const std::string& message) const;
    [[noreturn]] void typeMismatch(const std::string& message) const {
        fail(DecodingError::Kind::typeMismatch, message);
    }
    [[noreturn]] void dataCorrupted(const std::string& message) const {
        fail(DecodingError::Kind::dataCorrupted, message);
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    Context(const CodingOptions& options, const Context* parent, std::string_view key, std::size_t index)
        : options_(options)
        , parent_(parent)
        , key_(key)
        , index_(index) {}

    const CodingOptions& options_;
    const Context* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = npos;
};

} // namespace corvane::json
