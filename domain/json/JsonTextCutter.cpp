#include "domain/json/JsonTextCutter.hpp"

#include "domain/json/HexDigit.hpp"

#include <utility>

namespace corvane::json {
namespace {

// The length of the UTF-8 character that begins with `lead`; 1 for a byte that begins none, which
// the JSON reader refuses later.
std::size_t characterLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Whether the unit is a whole escape: "\x", or "\u" and four hex digits.
bool isWholeEscape(const std::string& unit) {
    if (unit.size() == 2)
        return unit[1] != 'u';
    return unit.size() == 6;
}

// "\uD800" to "\uDBFF": the first half of a character beyond the basic plane.
bool isHighSurrogateEscape(const std::string& unit) {
    return unit.size() == 6 && unit[1] == 'u' && (unit[2] == 'd' || unit[2] == 'D') &&
           std::string_view("89abAB").find(unit[3]) != std::string_view::npos && isHexDigit(unit[4]) &&
           isHexDigit(unit[5]);
}

} // namespace

void JsonTextCutter::feed(std::string_view bytes) {
    for (const char byte : bytes) {
        if (inString_) {
            inString(byte);
            continue;
        }
        output_.push_back(byte);
        if (byte == '"')
            inString_ = true;
    }
}

void JsonTextCutter::inString(char byte) {
    if (cutting_) {
        // Only the string's end is looked for; an escaped quote does not end it.
        if (escaped_)
            escaped_ = false;
        else if (byte == '\\')
            escaped_ = true;
        else if (byte == '"')
            endString();
        return;
    }
    if (!unit_.empty()) {
        unit_.push_back(byte);
        const bool whole = unit_.front() == '\\' ? isWholeEscape(unit_) : unit_.size() == unitBytes_;
        if (whole)
            place(std::exchange(unit_, {}));
        return;
    }
    if (byte == '"') {
        endString();
    } else if (byte == '\\') {
        unit_.push_back(byte);
    } else {
        unitBytes_ = characterLength(static_cast<unsigned char>(byte));
        unit_.push_back(byte);
        if (unitBytes_ == 1)
            place(std::exchange(unit_, {}));
    }
}

void JsonTextCutter::place(std::string unit) {
    if (heldSurrogate_.empty() && isHighSurrogateEscape(unit)) {
        heldSurrogate_ = std::move(unit);
        return;
    }
    std::string whole = std::exchange(heldSurrogate_, {}) + unit;
    if (kept_ + whole.size() > keptBytes_) {
        cutting_ = true;
        return;
    }
    kept_ += whole.size();
    output_ += whole;
}

void JsonTextCutter::endString() {
    if (!heldSurrogate_.empty() && !cutting_ && kept_ + heldSurrogate_.size() <= keptBytes_)
        output_ += heldSurrogate_; // a lone half, which the JSON reader refuses as it would have
    output_.push_back('"');
    inString_ = false;
    unit_.clear();
    heldSurrogate_.clear();
    kept_ = 0;
    cutting_ = false;
    escaped_ = false;
}

} // namespace corvane::json
