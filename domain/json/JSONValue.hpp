#pragma once

#include "domain/json/JsonFwd.hpp"

#include <cstddef>
#include <functional>
#include <memory>

namespace corvane {

// Any JSON value whose shape an outside program decides: an agent's tool input, a hook payload,
// the parameters of a remote call. Every number is held as a 64-bit floating-point number (there
// is no integer case), objects are unordered maps, and the value never changes once made, so
// copies share one document.
class JSONValue {
public:
    enum class Kind { string, number, boolean, object, array, null };

    JSONValue(); // null
    // Takes a document, holding every number in it as floating point.
    explicit JSONValue(json::Json document);

    Kind kind() const;
    // The document, for reading its members with the JSON library's interface.
    const json::Json& json() const { return *document_; }

    // Member order plays no part; numbers compare as floating point (0 equals -0); a number never
    // equals a boolean.
    friend bool operator==(const JSONValue& a, const JSONValue& b);
    std::size_t hash() const;

private:
    std::shared_ptr<const json::Json> document_;
};

namespace json {
template <>
struct Codec<JSONValue> {
    static constexpr bool acceptsNull = true;
    static Json encode(const JSONValue& value, const Context& context);
    static JSONValue decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane

template <>
struct std::hash<corvane::JSONValue> {
    std::size_t operator()(const corvane::JSONValue& value) const noexcept { return value.hash(); }
};
