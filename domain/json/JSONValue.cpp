/*
 * Holds a JSON document as an immutable value with equality and hashing. The constructor
 * normalizes the document once and stores it behind a shared pointer to const; comparison and
 * hashing then walk that tree recursively, choosing each step by kindOf. equal and hashOf must
 * agree: whatever equal treats as the same, such as member order or the sign of zero, must not
 * change the hash.
 */
#include "domain/json/JSONValue.hpp"

#include "domain/core/Hash.hpp"
#include "domain/json/Codec.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace corvane {
namespace {

using json::Json;

// Rebuilds the document with every number as floating point. Integers beyond 2^53 round, as
// they do for any reader that holds numbers as doubles.
Json normalized(Json document) {
    switch (document.type()) {
    case Json::value_t::number_integer:
        // For example, 9007199254740993 (2^53 + 1) becomes 9007199254740992.
        return static_cast<double>(document.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return static_cast<double>(document.get<std::uint64_t>());
    case Json::value_t::array:
    case Json::value_t::object:
        // Children are replaced in place, so keys and their order stay as they were.
        for (auto& child : document)
            child = normalized(std::move(child));
        return document;
    case Json::value_t::binary:
    case Json::value_t::discarded:
        // Refusing these here means a constructed value never holds them, so the null default in
        // kindOf stands for real nulls only.
        throw json::EncodingError("The value has no JSON form.");
    default:
        return document;
    }
}

JSONValue::Kind kindOf(const Json& document) {
    switch (document.type()) {
    case Json::value_t::string:
        return JSONValue::Kind::string;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return JSONValue::Kind::number;
    case Json::value_t::boolean:
        return JSONValue::Kind::boolean;
    case Json::value_t::object:
        return JSONValue::Kind::object;
    case Json::value_t::array:
        return JSONValue::Kind::array;
    default:
        return JSONValue::Kind::null;
    }
}

using Member = Json::object_t::value_type;

// Returns pointers into the object's own storage, sorted by key without copying any member. They
// are valid only while the object lives unchanged.
std::vector<const Member*> membersByKey(const Json& object) {
    const Json::object_t& members = object.get_ref<const Json::object_t&>();
    std::vector<const Member*> sorted;
    sorted.reserve(members.size());
    for (const Member& member : members)
        sorted.push_back(&member);
    std::ranges::sort(sorted, {}, [](const Member* member) -> const std::string& { return member->first; });
    return sorted;
}

bool equal(const Json& a, const Json& b) {
    const auto kind = kindOf(a);
    // Matching kinds must come first: the typed reads below throw when a node holds another type.
    if (kind != kindOf(b))
        return false;
    switch (kind) {
    case JSONValue::Kind::string:
        return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case JSONValue::Kind::number:
        return a.get<double>() == b.get<double>();
    case JSONValue::Kind::boolean:
        return a.get<bool>() == b.get<bool>();
    case JSONValue::Kind::null:
        return true;
    case JSONValue::Kind::array:
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!equal(a[i], b[i]))
                return false;
        }
        return true;
    case JSONValue::Kind::object: {
        if (a.size() != b.size())
            return false;
        // Members compared in key order: looking each key of one up in the other would take n²
        // steps, since the model finds keys one by one. Keys within an object are distinct.
        const auto membersA = membersByKey(a);
        const auto membersB = membersByKey(b);
        return std::ranges::equal(membersA, membersB, [](const Member* x, const Member* y) {
            return x->first == y->first && equal(x->second, y->second);
        });
    }
    }
    return false;
}

std::size_t hashOf(const Json& document) {
    const auto kind = kindOf(document);
    // Starting from the kind keeps values without content of their own apart, such as null and an
    // empty array.
    std::size_t seed = static_cast<std::size_t>(kind);
    switch (kind) {
    case JSONValue::Kind::string:
        hashCombine(seed, document.get_ref<const std::string&>());
        break;
    case JSONValue::Kind::number: {
        const double number = document.get<double>();
        // 0 and -0 compare equal but differ in their sign bit, so both are hashed as the bits of
        // 0.0.
        hashCombine(seed, std::bit_cast<std::uint64_t>(number == 0 ? 0.0 : number));
        break;
    }
    case JSONValue::Kind::boolean:
        hashCombine(seed, document.get<bool>());
        break;
    case JSONValue::Kind::null:
        break;
    case JSONValue::Kind::array:
        hashCombine(seed, document.size());
        for (const auto& element : document)
            hashCombine(seed, hashOf(element));
        break;
    case JSONValue::Kind::object: {
        // Members are combined with exclusive or so that their order plays no part.
        std::size_t members = 0;
        for (auto it = document.begin(); it != document.end(); ++it) {
            // Key and value go into one term, so {"a":1,"b":2} and {"b":2,"a":1} give the same
            // result while the pairing still counts. Distinct keys matter here: two identical
            // terms would cancel out.
            members ^= hashValues(it.key(), hashOf(it.value()));
        }
        hashCombine(seed, members);
        break;
    }
    }
    return seed;
}

// One null document, made on first use, serves every default-constructed JSONValue, so making one
// allocates nothing afterwards.
const std::shared_ptr<const Json>& nullDocument() {
    static const auto document = std::make_shared<const Json>(nullptr);
    return document;
}

} // namespace

JSONValue::JSONValue()
    : document_(nullDocument()) {}

JSONValue::JSONValue(json::Json document)
    : document_(std::make_shared<const Json>(normalized(std::move(document)))) {}

JSONValue::Kind JSONValue::kind() const {
    return kindOf(*document_);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // Copies share a document, so the pointer test settles their comparison without walking the
    // tree.
    return a.document_ == b.document_ || equal(*a.document_, *b.document_);
}

std::size_t JSONValue::hash() const {
    return hashOf(*document_);
}

namespace json {

Json Codec<JSONValue>::encode(const JSONValue& value, const Context&) {
    // Numbers leave as floating point, yet the text writer prints whole ones up to 2^53 without a
    // fraction: 3 is held as 3.0 and written as 3.
    return value.json();
}

JSONValue Codec<JSONValue>::decode(const Json& value, const Context&) {
    return JSONValue(value);
}

} // namespace json
} // namespace corvane
