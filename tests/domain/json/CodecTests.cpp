/*
 * Tests the generic JSON codec on a small set of described types that together cover the kinds of
 * field it handles: identifiers, dates, integers, enumerations, variants, raw-text wrappers,
 * optionals and lists. Most tests take one valid sample record, encode it, change a field in the
 * value or the document, and decode it again. The rejection cases are a table run through one
 * parameterised test, and the remaining tests decode single values to probe number ranges, error
 * paths and the ISO date form.
 */
#include "domain/json/Codec.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::json::codecTests {
namespace {

// The enumerators' own spelling is the JSON text, so renaming one changes the format.
enum class Colour { red, deepBlue };
BOOST_DESCRIBE_ENUM(Colour, red, deepBlue)

namespace shape {
// A case without members still writes an object, giving {"point":{}}.
struct Point {
    // This name, not the type's, becomes the key in the JSON.
    static constexpr std::string_view caseName = "point";
    friend bool operator==(const Point&, const Point&) = default;
};
BOOST_DESCRIBE_STRUCT(Point, (), ())

struct Circle {
    // Not marked positional, so its members are written under their own names, as in
    // {"circle":{"radius":2}}.
    static constexpr std::string_view caseName = "circle";
    double radius = 0;
    std::optional<std::string> note;
    friend bool operator==(const Circle&, const Circle&) = default;
};
BOOST_DESCRIBE_STRUCT(Circle, (), (radius, note))

struct Named {
    static constexpr std::string_view caseName = "named";
    // Makes the codec write the members as "_0" and "_1" in place of their names.
    static constexpr bool positional = true;
    std::string name;
    std::int32_t rank = 0;
    friend bool operator==(const Named&, const Named&) = default;
};
BOOST_DESCRIBE_STRUCT(Named, (), (name, rank))
} // namespace shape

using Shape = std::variant<shape::Point, shape::Circle, shape::Named>;

// Has no description for the codec to walk; it is written as the bare text of rawValue, not as an
// object.
struct Label {
    std::string rawValue;
    friend bool operator==(const Label&, const Label&) = default;
};

struct Record {
    Uuid id;
    Date when;
    std::int32_t count = 0;
    std::uint32_t owner = 0;
    bool enabled = false;
    Colour colour{};
    Shape shape;
    Label label;
    std::optional<std::string> comment;
    std::vector<std::int64_t> values;
    friend bool operator==(const Record&, const Record&) = default;
};
// The JSON keys come out in the order of this list, so a new field has to be added here as well as
// in the struct.
BOOST_DESCRIBE_STRUCT(Record, (), (id, when, count, owner, enabled, colour, shape, label, comment, values))

Record sample() {
    return Record{*Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427"),
                  Date{756000000.125},
                  -3,
                  501,
                  true,
                  Colour::deepBlue,
                  shape::Named{"n", 2},
                  Label{"x/y"},
                  std::nullopt,
                  {1, 2}};
}

TEST(Codec, WritesKeysInDeclarationOrderAndLeavesOutAbsentOptionals) {
    // The comment is absent in the sample, so its key is left out between "label" and "values"
    // rather than written as null.
    EXPECT_EQ(encodeText(sample()),
              R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","when":756000000.125,"count":-3,"owner":501,)"
              R"("enabled":true,"colour":"deepBlue","shape":{"named":{"_0":"n","_1":2}},"label":"x/y",)"
              R"("values":[1,2]})");
}

TEST(Codec, RoundTripsEveryKindOfField) {
    Record record = sample();
    // Fills in what the sample leaves out: a present optional, a case with named members and,
    // further down, a case with none.
    record.comment = "hello";
    record.shape = shape::Circle{1.5, "big"};
    EXPECT_EQ(decodeText<Record>(encodeText(record)), record);
    record.shape = shape::Point{};
    EXPECT_EQ(decodeText<Record>(encodeText(record)), record);
}

TEST(Codec, DatesRoundTripExactly) {
    // One third has no finite binary or short decimal form, so these values come back equal only
    // if enough digits are written.
    for (const double seconds : {0.0, -1.5, 756000000.123456789, 1e-9, 8.0e8 + 1.0 / 3.0}) {
        Record record = sample();
        record.when = Date{seconds};
        EXPECT_EQ(decodeText<Record>(encodeText(record)).when, record.when) << seconds;
    }
}

TEST(Codec, ReadsUppercaseAndLowercaseUuidsAndWritesUppercase) {
    // Also shows that a date may be written as a whole number and that the missing comment is
    // accepted.
    const auto record = decodeText<Record>(
        R"({"id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","when":0,"count":0,"owner":0,"enabled":false,)"
        R"("colour":"red","shape":{"point":{}},"label":"","values":[]})");
    EXPECT_EQ(encode(record)["id"], "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
}

TEST(Codec, NullAndMissingOptionalsReadAsAbsentAndUnknownKeysAreIgnored) {
    Json document = encode(sample());
    document["comment"] = nullptr;
    document["somethingNew"] = {{"nested", true}};
    EXPECT_EQ(decode<Record>(document), sample());
}

// One way to spoil the sample record: the key to change and the value to put there. A discarded
// value means that the key is removed, since null is itself one of the cases.
struct Failure {
    std::string name;
    std::string key;
    Json value;
    std::string message; // empty: any message
    // GoogleTest finds this by argument lookup and prints the short name instead of the bytes of
    // the struct.
    friend void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }
};

class CodecRejects : public ::testing::TestWithParam<Failure> {};

TEST_P(CodecRejects, TheWholeValue) {
    const Failure& failure = GetParam();
    // The document is valid before the one change, so an error can only come from that key.
    Json document = encode(sample());
    if (failure.value.is_discarded()) {
        document.erase(failure.key);
    } else {
        document[failure.key] = failure.value;
    }
    try {
        decode<Record>(document);
        // FAIL is not an exception, so the handler below cannot swallow it.
        FAIL() << "decoded " << write(document);
    } catch (const DecodingError& error) {
        if (!failure.message.empty()) {
            EXPECT_EQ(error.what(), failure.message);
        }
    }
}

// The integer cases sit just outside the 32-bit range: 2147483648 is one above the maximum and
// -2147483649 one below the minimum. "Point" fails because case names match exactly, leaving no
// known key. The names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodecRejects,
    ::testing::Values(
        Failure{"EmptyPayloadEnumeration", "shape", Json::object(),
                "Invalid number of keys found, expected one."},
        Failure{"TwoCaseKeys", "shape", Json::parse(R"({"point":{},"circle":{"radius":1}})"),
                "Invalid number of keys found, expected one."},
        Failure{"OnlyUnknownKeys", "shape", Json::parse(R"({"Point":{}})"),
                "Invalid number of keys found, expected one."},
        Failure{"CasePayloadNotAnObject", "shape", Json::parse(R"({"point":null})"), ""},
        Failure{"PositionalPayloadMissing", "shape", Json::parse(R"({"named":{"_0":"n"}})"), ""},
        Failure{"FractionForInteger", "count", 1.5, ""}, Failure{"BooleanForInteger", "count", true, ""},
        Failure{"StringForInteger", "count", "1", ""},
        Failure{"IntegerAboveRange", "count", 2147483648LL, ""},
        Failure{"IntegerBelowRange", "count", -2147483649LL, ""},
        Failure{"NegativeUnsigned", "owner", -1, ""}, Failure{"NumberForBoolean", "enabled", 1, ""},
        Failure{"UnknownRawText", "colour", "DeepBlue",
                "Cannot initialize from invalid raw value \"DeepBlue\"."},
        Failure{"NullForRequired", "count", nullptr, ""},
        Failure{"MissingRequired", "count", Json(Json::value_t::discarded),
                "No value associated with key \"count\"."},
        Failure{"MalformedUuid", "id", "1b4e28ba2fa111d2883f0016d3cca427", ""},
        Failure{"UuidWithBraces", "id", "{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}", ""},
        Failure{"StringForDate", "when", "2025-01-31T09:15:02Z", ""},
        Failure{"BadElementFailsTheList", "values", Json::parse("[1, 2.5]"), ""}),
    [](const auto& test) { return test.param.name; });

TEST(Codec, PayloadEnumerationIgnoresNonCaseKeysBesideOneCase) {
    // The outer "note" is skipped and not taken for the circle's own note, which stays absent; as
    // a number it would not even be a valid one.
    EXPECT_EQ(decodeText<Shape>(R"({"note":1,"circle":{"radius":2},"x":{}})"),
              Shape(shape::Circle{2, std::nullopt}));
}

TEST(Codec, WholeNumbersWrittenWithAFractionAreIntegers) {
    // The value counts, not the spelling: 2.0 and 1e3 are whole and so accepted, while 1.5 is
    // refused in the table above.
    EXPECT_EQ(decode<std::int32_t>(Json::parse("2.0")), 2);
    EXPECT_EQ(decode<std::int64_t>(Json::parse("1e3")), 1000);
    EXPECT_EQ(decode<std::int64_t>(Json::parse("-9223372036854775808")), INT64_MIN);
    // One past the signed 64-bit maximum, 9223372036854775807. It must be refused, not wrapped to
    // a negative number, and the same goes for 9.3e18, which arrives as a floating-point value.
    EXPECT_THROW(decode<std::int64_t>(Json::parse("9223372036854775808")), DecodingError);
    EXPECT_THROW(decode<std::int64_t>(Json::parse("9.3e18")), DecodingError);
    // A double cannot hold this number exactly, so it must stay an integer all the way through.
    EXPECT_EQ(decode<std::uint64_t>(Json::parse("18446744073709551615")), UINT64_MAX);
}

TEST(Codec, ErrorsNameWhereInTheDocumentTheyHappened) {
    try {
        decodeText<std::vector<Shape>>(R"([{"point":{}},{"named":{"_0":"n","_1":"two"}}])");
        FAIL();
    } catch (const DecodingError& error) {
        // The path runs from the outside in: list index 1, the case key, then the second
        // positional value, where "two" stands in place of an integer.
        EXPECT_EQ(error.path(), "[1].named._1");
    }
}

TEST(Codec, Iso8601DatesWhenTheWriterAsksForThem) {
    const CodingOptions iso{DateForm::iso8601};
    const Date date = *Date::fromISO8601("2025-01-31T09:15:02Z");
    EXPECT_EQ(encode(date, iso), "2025-01-31T09:15:02Z");
    EXPECT_EQ(decode<Date>(Json("2025-01-31T09:15:02Z"), iso), date);
    // The ISO form takes whole seconds only, and with it a plain number is no longer a date, just
    // as the default form refuses a string.
    EXPECT_THROW(decode<Date>(Json("2025-01-31T09:15:02.5Z"), iso), DecodingError);
    EXPECT_THROW(decode<Date>(Json(7.0), iso), DecodingError);
}

} // namespace
} // namespace corvane::json::codecTests
