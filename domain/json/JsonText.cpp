#include "domain/json/JsonText.hpp"

#include "domain/json/Json.hpp"
#include "domain/json/JsonError.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace corvane::json {
namespace {

const char* const invalidJSON = "The given data was not valid JSON.";

// Nesting depth of the text's arrays and objects, counting brackets outside strings. Stops
// counting as soon as the limit is passed.
bool nestingWithinLimit(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > maximumNestingDepth) return false;
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return true;
}

// Builds the document from the parser's events. Objects keep their members in the order they
// came, like the document model, in linear time and memory:
// - the model's own parser looks each new key up among the members before it (n² steps: seconds
//   for the members that fit in a hook request); here members are appended as they come, and an
//   object is checked for repeated keys once, when it closes, by sorting (n log n, whatever the
//   keys). A repeated key keeps its first place and takes the last value, as with the model's
//   own parser;
// - the model's members have constant keys, so a growing list of them copies every value each
//   time it moves; an open object's members are gathered in a list of their own, which moves
//   them, and put into the object once, when it closes.
class DocumentBuilder {
public:
    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
    bool string(Json::string_t& value) { return put(std::move(value)); }
    bool binary(Json::binary_t&) { return false; } // JSON text has no binary values
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool key(Json::string_t& key) {
        open_.back().members.emplace_back(std::move(key), nullptr);
        return true;
    }
    bool end_object() {
        Container& object = open_.back();
        keepOneMemberPerKey(object.members);
        auto& members = object.value->get_ref<Json::object_t&>();
        members.reserve(object.members.size());
        for (auto& [key, value] : object.members) members.emplace_back(std::move(key), std::move(value));
        return close();
    }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Json finish() { return std::move(root_); }

private:
    using Member = std::pair<std::string, Json>;

    // An open array or object; an object's members wait in `members` until it closes.
    struct Container {
        Json* value = nullptr;
        std::vector<Member> members;
    };

    // Places a value where the innermost open container expects it (at the end of an array, or
    // as the value of an object's newest key), or as the document; returns where it now is.
    Json* place(Json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Container& container = open_.back();
        if (container.value->is_array()) {
            container.value->push_back(std::move(value));
            return &container.value->back();
        }
        Json& member = container.members.back().second;
        member = std::move(value);
        return &member;
    }

    bool put(Json&& value) {
        place(std::move(value));
        return true;
    }

    // A container's place never moves while it is open: its parent only grows once it is closed.
    bool open(Json&& empty) {
        Json* placed = place(std::move(empty));
        open_.emplace_back().value = placed;
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    // Up to this many members, keys are compared pairwise, which needs no memory.
    static constexpr std::size_t smallObject = 16;

    static bool hasRepeatedKey(const std::vector<Member>& members) {
        for (std::size_t i = 1; i < members.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (members[i].first == members[j].first) return true;
            }
        }
        return false;
    }

    // Leaves one member per key: at the place of its first appearance, with its last value.
    static void keepOneMemberPerKey(std::vector<Member>& members) {
        if (members.size() < 2 || (members.size() <= smallObject && !hasRepeatedKey(members))) return;
        std::vector<std::size_t> byKey(members.size());
        std::iota(byKey.begin(), byKey.end(), std::size_t{0});
        std::ranges::stable_sort(byKey, {},
                                 [&](std::size_t i) -> const std::string& { return members[i].first; });
        std::vector<bool> dropped(members.size(), false);
        for (std::size_t first = 0; first < byKey.size();) {
            std::size_t last = first;
            const std::string& key = members[byKey[first]].first;
            while (last + 1 < byKey.size() && members[byKey[last + 1]].first == key) ++last;
            if (last != first) members[byKey[first]].second = std::move(members[byKey[last]].second);
            for (std::size_t i = first + 1; i <= last; ++i) dropped[byKey[i]] = true;
            first = last + 1;
        }
        std::size_t next = 0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (dropped[i]) continue;
            if (next != i) members[next] = std::move(members[i]);
            ++next;
        }
        members.resize(next);
    }

    Json root_;
    std::vector<Container> open_;
};

class Writer {
public:
    explicit Writer(const WriteOptions& options) : options_(options) {}

    std::string finish(const Json& document) {
        value(document, 0);
        if (options_.finalLineFeed) out_.push_back('\n');
        return std::move(out_);
    }

private:
    void value(const Json& node, std::size_t level) {
        switch (node.type()) {
        case Json::value_t::null: out_ += "null"; break;
        case Json::value_t::boolean: out_ += node.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: integer(node.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: integer(node.get<std::uint64_t>()); break;
        case Json::value_t::number_float: floating(node.get<double>()); break;
        case Json::value_t::string: string(node.get_ref<const std::string&>()); break;
        case Json::value_t::array: array(node, level); break;
        case Json::value_t::object: object(node, level); break;
        case Json::value_t::binary:
        case Json::value_t::discarded: throw EncodingError("The value has no JSON form.");
        }
    }

    template <class Integer>
    void integer(Integer number) {
        char buffer[24];
        const auto result = std::to_chars(std::begin(buffer), std::end(buffer), number);
        out_.append(buffer, result.ptr);
    }

    void floating(double number) {
        if (!std::isfinite(number)) throw EncodingError("JSON cannot express a non-finite number.");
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
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '/': out_ += options_.escapeSlashes ? "\\/" : "/"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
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
        for (auto it = node.begin(); it != node.end(); ++it) members.push_back(it);
        if (options_.sortedKeys) {
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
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
        if (!first) out_.push_back(',');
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

} // namespace

Json parse(std::string_view text) {
    if (!nestingWithinLimit(text)) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, invalidJSON, "");
    }
    DocumentBuilder builder;
    try {
        if (Json::sax_parse(text.begin(), text.end(), &builder)) return builder.finish();
    } catch (const Json::exception&) {
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, invalidJSON, "");
}

std::string write(const Json& document, const WriteOptions& options) { return Writer(options).finish(document); }

} // namespace corvane::json
