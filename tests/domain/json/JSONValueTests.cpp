/*
 * Checks the JSON value type from outside: short texts are decoded through the codec, and the
 * results are compared, hashed, inspected by kind and encoded again. The tests on bare values go
 * through read, so they cover decoding as well as the value itself. Holder adds the case of a
 * value used as a struct field, where the codec has to tell null from a missing key.
 */
#include "domain/json/Codec.hpp"
#include "domain/json/JSONValue.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace corvane::jSONValueTests {
namespace {

JSONValue read(const std::string& text) {
    return json::decodeText<JSONValue>(text);
}

TEST(JSONValue, EqualityFollowsValuesNotSpelling) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {R"({"a":1,"b":[true,null]})", R"({"b":[true,null],"a":1})", true},
        {"1", "1.0", true},
        {"-0.0", "0", true},
        {"9007199254740993", "9007199254740992", true}, // 2^53 + 1 reads as 2^53
        {"[1,2]", "[2,1]", false},
        {"1", "true", false},
        {"0", "false", false},
        {"\"5\"", "5", false},
        {"{}", "[]", false},
        {"{}", "null", false},
        {R"({"a":1})", R"({"a":1,"b":2})", false},
        {R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{"i":{"j":[1]}}}}}}}}}})",
         R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{"i":{"j":[1.0]}}}}}}}}}})", true},
    };
    for (const auto& c : cases) {
        const JSONValue a = read(c.a), b = read(c.b);
        EXPECT_EQ(a == b, c.equal) << c.a << " vs " << c.b;
        // Equal values must hash alike, or a hash table would miss them; unequal values may
        // collide, so nothing is asked of their hashes.
        if (c.equal) {
            EXPECT_EQ(a.hash(), b.hash()) << c.a << " vs " << c.b;
        }
    }
}

TEST(JSONValue, EveryNumberIsHeldAsFloatingPoint) {
    const JSONValue value = read(R"({"n":3,"list":[1,-2]})");
    EXPECT_EQ(value.kind(), JSONValue::Kind::object);
    EXPECT_TRUE(value.json()["n"].is_number_float());
    EXPECT_TRUE(value.json()["list"][1].is_number_float());
    EXPECT_EQ(read("\"5\"").kind(), JSONValue::Kind::string);
    EXPECT_EQ(JSONValue().kind(), JSONValue::Kind::null);
}

TEST(JSONValue, WritesBackWhatItRead) {
    const std::string text = R"({"b":[true,null,"x"],"a":{"n":1.5,"m":2}})";
    EXPECT_EQ(json::encodeText(read(text)), text);
}

TEST(JSONValue, RefusesDeepNestingAndNonFiniteNumbers) {
    // 513 levels is one past the limit of 512. NaN has no JSON spelling, so it is built directly
    // instead of being read.
    EXPECT_THROW(read(std::string(513, '[') + std::string(513, ']')), json::DecodingError);
    EXPECT_THROW(json::encodeText(JSONValue(json::Json(std::nan("")))), json::EncodingError);
}

struct Holder {
    JSONValue input;
    std::optional<JSONValue> extra;
};
BOOST_DESCRIBE_STRUCT(Holder, (), (input, extra))

TEST(JSONValue, ARequiredFieldMayHoldNull) {
    // Null is a value to JSONValue but absence to the optional, so the same null gives kind null
    // in one field and an empty optional in the other.
    const auto holder = json::decodeText<Holder>(R"({"input":null,"extra":null})");
    EXPECT_EQ(holder.input.kind(), JSONValue::Kind::null);
    EXPECT_FALSE(holder.extra.has_value());
    EXPECT_THROW(json::decodeText<Holder>("{}"), json::DecodingError);
}

} // namespace
} // namespace corvane::jSONValueTests
