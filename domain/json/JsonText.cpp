#include "domain/json/JsonText.hpp"

#include "domain/json/HexDigit.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonError.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvane::json {
namespace {

const char* const invalidJSON = "The given data was not valid JSON.";

// Builds the document from the parser's events, as nlohmann's own builder does, but gathers each
// container's members on scratch stacks and makes the container once, with its final size, when
// it closes: no member is moved by a growing container, and a key is moved, not copied. An array
// or object nested deeper than maximumNestingDepth stops the parse.
// nlohmann's own builder looks each new key up among the members before it (n² steps: seconds for
// the members that fit in a hook request); here an object is checked for repeated keys once, when
// it closes, by sorting (n log n, whatever the keys). A key given twice keeps its first place and
// takes its last value, as nlohmann's ordered map does.
class DocumentBuilder {
public:
    explicit DocumentBuilder(const ParseOptions& options)
        : options_(options) {}

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(Json(value)); }
    bool string(Json::string_t& value) { return add(Json(std::move(value))); }
    bool binary(Json::binary_t&) { return false; } // text has no binary values
    bool start_object(std::size_t) { return open(); }
    bool key(Json::string_t& key) {
        keys_.push_back(std::move(key));
        return true;
    }
    bool end_object() {
        const Level level = close();
        const std::span<Json::string_t> keys(keys_.begin() + static_cast<std::ptrdiff_t>(level.keys),
                                             keys_.end());
        const std::span<Json> values(values_.begin() + static_cast<std::ptrdiff_t>(level.values),
                                     values_.end());
        const std::vector<bool> dropped = keepOneMemberPerKey(keys, values);
        Json object(Json::value_t::object);
        auto& members = object.get_ref<Json::object_t&>();
        members.reserve(keys.size());
        for (std::size_t index = 0; index < keys.size(); ++index) {
            if (dropped.empty() || !dropped[index])
                members.emplace_back(std::move(keys[index]), std::move(values[index]));
        }
        keys_.resize(level.keys);
        values_.resize(level.values);
        return add(std::move(object));
    }
    bool start_array(std::size_t) { return open(); }
    bool end_array() {
        const Level level = close();
        Json array(Json::value_t::array);
        auto& elements = array.get_ref<Json::array_t&>();
        elements.reserve(values_.size() - level.values);
        std::move(values_.begin() + static_cast<std::ptrdiff_t>(level.values), values_.end(),
                  std::back_inserter(elements));
        values_.resize(level.values);
        return add(std::move(array));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Json document() { return std::move(values_.back()); }
    bool tooDeep() const { return tooDeep_; }

private:
    // Where an open container's members start on the scratch stacks.
    struct Level {
        std::size_t values;
        std::size_t keys;
    };

    bool add(Json value) {
        values_.push_back(std::move(value));
        return true;
    }
    bool open() {
        levels_.push_back({values_.size(), keys_.size()});
        tooDeep_ = levels_.size() > options_.maximumDepth;
        return !tooDeep_;
    }
    Level close() {
        const Level level = levels_.back();
        levels_.pop_back();
        return level;
    }

    // Up to this many members, keys are compared pairwise, which needs no memory.
    static constexpr std::size_t smallObject = 16;

    static bool hasRepeatedKey(std::span<const Json::string_t> keys) {
        for (std::size_t i = 1; i < keys.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (keys[i] == keys[j])
                    return true;
            }
        }
        return false;
    }

    // Gives the first member of each key the value of its last and returns which members are left
    // out (none, as an empty list, when no key repeats).
    static std::vector<bool> keepOneMemberPerKey(std::span<const Json::string_t> keys,
                                                 std::span<Json> values) {
        if (keys.size() < 2 || (keys.size() <= smallObject && !hasRepeatedKey(keys)))
            return {};
        std::vector<std::size_t> byKey(keys.size());
        std::iota(byKey.begin(), byKey.end(), std::size_t{0});
        std::ranges::stable_sort(byKey, {}, [&](std::size_t i) -> const Json::string_t& { return keys[i]; });
        std::vector<bool> dropped(keys.size(), false);
        for (std::size_t first = 0; first < byKey.size();) {
            std::size_t last = first;
            const Json::string_t& key = keys[byKey[first]];
            while (last + 1 < byKey.size() && keys[byKey[last + 1]] == key)
                ++last;
            if (last != first)
                values[byKey[first]] = std::move(values[byKey[last]]);
            for (std::size_t i = first + 1; i <= last; ++i)
                dropped[byKey[i]] = true;
            first = last + 1;
        }
        return dropped;
    }

    const ParseOptions& options_;
    bool tooDeep_ = false;
    std::vector<Level> levels_;
    std::vector<Json> values_;
    std::vector<Json::string_t> keys_;
};

// The UTF-16 unit of a "\uXXXX" escape at the start of the text; nothing for any other text.
std::optional<std::uint16_t> unicodeEscape(std::string_view text) {
    if (text.size() < 6 || text[0] != '\\' || text[1] != 'u' ||
        !std::all_of(text.begin() + 2, text.begin() + 6, isHexDigit))
        return std::nullopt;
    std::uint16_t unit = 0;
    static_cast<void>(std::from_chars(text.data() + 2, text.data() + 6, unit, 16));
    return unit;
}

bool isHighSurrogate(std::uint16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(std::uint16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a number as the JSON grammar writes it is too large for a double (one too close to zero
// is read as 0, as the parser does). The power of ten of its first significant digit tells which
// way a number is out of range.
bool overflows(std::string_view number) {
    double value = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec !=
        std::errc::result_out_of_range)
        return false;
    if (number.starts_with('-'))
        number.remove_prefix(1);
    const std::size_t exponentAt = std::min(number.find_first_of("eE"), number.size());
    std::int64_t exponent = 0;
    if (exponentAt < number.size()) {
        std::string_view written = number.substr(exponentAt + 1);
        const bool negative = written.starts_with('-');
        if (written.starts_with('-') || written.starts_with('+'))
            written.remove_prefix(1);
        constexpr std::int64_t beyondAnyDigits = std::int64_t{1} << 40;
        if (std::from_chars(written.data(), written.data() + written.size(), exponent).ec != std::errc())
            exponent = beyondAnyDigits;
        exponent = std::min(exponent, beyondAnyDigits);
        if (negative)
            exponent = -exponent;
    }
    const std::string_view mantissa = number.substr(0, exponentAt);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::string_view whole = mantissa.substr(0, point);
    const std::string_view fraction = mantissa.substr(std::min(point + 1, mantissa.size()));
    std::int64_t leading = 0; // the power of ten of the first significant digit, before the exponent
    if (const std::size_t first = whole.find_first_not_of('0'); first != std::string_view::npos) {
        leading = static_cast<std::int64_t>(whole.size() - first) - 1;
    } else if (const std::size_t zeros = fraction.find_first_not_of('0'); zeros != std::string_view::npos) {
        leading = -static_cast<std::int64_t>(zeros) - 1;
    } else {
        return false; // zero
    }
    return leading + exponent > 0;
}

// The text with what the grammar allows but a document cannot hold made into what it can hold:
// an escape of half a surrogate pair that lacks its other half becomes the escape of U+FFFD, and a
// number too large for a double the text of that number. Nothing when there is none of either.
// Malformed text stays malformed: the parser refuses it afterwards.
std::optional<std::string> representable(std::string_view text) {
    std::optional<std::string> made;
    std::size_t copied = 0;
    const auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
        if (!made)
            made.emplace();
        made->append(text.substr(copied, from - copied));
        made->append(with);
        copied = to;
    };
    bool inString = false;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (inString) {
            if (c == '"') {
                inString = false;
                ++at;
                continue;
            }
            if (c != '\\') {
                ++at;
                continue;
            }
            const auto unit = unicodeEscape(text.substr(at));
            if (!unit) {
                at += 2; // an escape of another kind, whatever it escapes
                continue;
            }
            if (isHighSurrogate(*unit)) {
                const auto next = unicodeEscape(text.substr(at + 6));
                if (next && isLowSurrogate(*next)) {
                    at += 12;
                    continue;
                }
            } else if (!isLowSurrogate(*unit)) {
                at += 6;
                continue;
            }
            replace(at, at + 6, "\\ufffd");
            at += 6;
            continue;
        }
        if (c == '"') {
            inString = true;
            ++at;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            ++at;
            continue;
        }
        std::size_t end = at + 1;
        while (end < text.size() &&
               (isDigit(text[end]) || std::string_view(".eE+-").find(text[end]) != std::string_view::npos))
            ++end;
        const std::string_view number = text.substr(at, end - at);
        if (overflows(number))
            replace(at, end, "\"" + std::string(number) + "\"");
        at = end;
    }
    if (made)
        made->append(text.substr(copied));
    return made;
}

class Writer {
public:
    explicit Writer(const WriteOptions& options)
        : options_(options) {}

    std::string finish(const Json& document) {
        value(document, 0);
        if (options_.finalLineFeed)
            out_.push_back('\n');
        return std::move(out_);
    }

private:
    void value(const Json& node, std::size_t level) {
        switch (node.type()) {
        case Json::value_t::null:
            out_ += "null";
            break;
        case Json::value_t::boolean:
            out_ += node.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            integer(node.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            integer(node.get<std::uint64_t>());
            break;
        case Json::value_t::number_float:
            floating(node.get<double>());
            break;
        case Json::value_t::string:
            string(node.get_ref<const std::string&>());
            break;
        case Json::value_t::array:
            array(node, level);
            break;
        case Json::value_t::object:
            object(node, level);
            break;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            throw EncodingError("The value has no JSON form.");
        }
    }

    template <class Integer>
    void integer(Integer number) {
        char buffer[24];
        const auto result = std::to_chars(std::begin(buffer), std::end(buffer), number);
        out_.append(buffer, result.ptr);
    }

    void floating(double number) {
        if (!std::isfinite(number))
            throw EncodingError("JSON cannot express a non-finite number.");
        constexpr double exactIntegerLimit = 9007199254740992.0; // 2^53
        if (number == std::trunc(number) && std::fabs(number) <= exactIntegerLimit) {
            integer(static_cast<std::int64_t>(number));
            return;
        }
        char buffer[32];
        const auto result = std::to_chars(std::begin(buffer), std::end(buffer), number);
        out_.append(buffer, result.ptr);
    }

    void string(const std::string& text) {
        out_.push_back('"');
        for (const char c : text) {
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '/':
                out_ += options_.escapeSlashes ? "\\/" : "/";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char digits[] = "0123456789abcdef";
                    out_ += "\\u00";
                    out_.push_back(digits[(c >> 4) & 0x0F]);
                    out_.push_back(digits[c & 0x0F]);
                } else {
                    out_.push_back(c);
                }
            }
        }
        out_.push_back('"');
    }

    void array(const Json& node, std::size_t level) {
        out_.push_back('[');
        bool first = true;
        for (const auto& element : node) {
            separate(first, level + 1);
            value(element, level + 1);
        }
        close(']', level, node.empty());
    }

    void object(const Json& node, std::size_t level) {
        std::vector<Json::const_iterator> members;
        members.reserve(node.size());
        for (auto it = node.begin(); it != node.end(); ++it)
            members.push_back(it);
        if (options_.sortedKeys) {
            std::sort(members.begin(), members.end(),
                      [](const auto& a, const auto& b) { return a.key() < b.key(); });
        }
        out_.push_back('{');
        bool first = true;
        for (const auto& member : members) {
            separate(first, level + 1);
            string(member.key());
            out_ += options_.prettyPrinted ? " : " : ":";
            value(member.value(), level + 1);
        }
        close('}', level, members.empty());
    }

    // Before each member or element: a comma after the first, and in pretty form a line break and
    // the indentation of the member's level.
    void separate(bool& first, std::size_t level) {
        if (!first)
            out_.push_back(',');
        first = false;
        if (options_.prettyPrinted) {
            out_.push_back('\n');
            indent(level);
        }
    }

    void close(char bracket, std::size_t level, bool empty) {
        if (options_.prettyPrinted) {
            // An empty container still gets its inner line: "[", an empty line, "]".
            out_ += empty ? "\n\n" : "\n";
            indent(level);
        }
        out_.push_back(bracket);
    }

    void indent(std::size_t level) { out_.append(level * 2, ' '); }

    const WriteOptions& options_;
    std::string out_;
};

// Follows one member of the top-level object through the parser's events: the value of its last
// occurrence so far, when that is a text. Stops the parse when the text holds no object at its
// top.
class LeadingMember {
public:
    explicit LeadingMember(std::string_view key)
        : key_(key) {}

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(Json::number_integer_t) { return scalar(); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(); }
    bool string(Json::string_t& value) {
        if (wanted())
            found_ = std::move(value);
        return true;
    }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(); }
    bool key(Json::string_t& key) {
        if (depth_ == 1)
            wanted_ = key == key_;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return depth_ > 0 && open(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::optional<std::string> found() && { return std::move(found_); }

private:
    // Whether the value that comes is the wanted member's.
    bool wanted() const { return depth_ == 1 && wanted_; }
    // A value that is no text: the wanted member has none.
    bool scalar() {
        if (wanted())
            found_.reset();
        return true;
    }
    bool open() {
        scalar();
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return depth_ > 0;
    }

    const std::string_view key_;
    std::size_t depth_ = 0;
    bool wanted_ = false; // the member being read at the top level is the wanted one
    std::optional<std::string> found_;
};

} // namespace

std::optional<std::string> leadingText(std::string_view text, std::string_view key) {
    LeadingMember member(key);
    try {
        Json::sax_parse(text.begin(), text.end(), &member, Json::input_format_t::json, false);
    } catch (const Json::exception&) {
    }
    return std::move(member).found();
}

Json parse(std::string_view text) {
    return parse(text, ParseOptions{});
}

Json parse(std::string_view text, const ParseOptions& options) {
    std::optional<std::string> repaired;
    if (options.keepUnrepresentable && (repaired = representable(text)))
        text = *repaired;
    DocumentBuilder builder(options);
    bool parsed = false;
    try {
        // The parser takes a NUL byte for the end of the input, which would let a value followed
        // by a NUL and anything at all pass as that value alone. No JSON text holds a NUL byte.
        parsed =
            text.find('\0') == std::string_view::npos && Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::exception&) {
    }
    if (!parsed) {
        if (builder.tooDeep())
            throw NestedTooDeeply(invalidJSON);
        throw DecodingError(DecodingError::Kind::dataCorrupted, invalidJSON, "");
    }
    return builder.document();
}

std::string write(const Json& document, const WriteOptions& options) {
    return Writer(options).finish(document);
}

} // namespace corvane::json
