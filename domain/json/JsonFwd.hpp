#pragma once

// Lightweight declarations for headers that give a type its own JSON form without pulling in the
// whole JSON library: declare `Codec<T>`'s functions here, define them in the type's .cpp file.
#include <nlohmann/json_fwd.hpp>

namespace corvane::json {

using Json = nlohmann::ordered_json;
class Context;

// The JSON form of T: `static Json encode(const T&, const Context&)` and
// `static T decode(const Json&, const Context&)`. Generic forms live in Codec.hpp; a type with a
// form of its own specialises this template next to its definition.
template <class T>
struct Codec;

} // namespace corvane::json
