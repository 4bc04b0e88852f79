#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::json {

// Copies a JSON text as it streams by with every string in it (keys too) cut to its first whole
// characters and escapes within `keptBytes` bytes, so that a text of any length can be read in the
// space of its structure and the beginnings of its strings. A cut never splits a character, an
// escape or an escaped surrogate pair, so valid JSON stays valid JSON; the cut form of a text that
// is not JSON is not JSON either.
class JsonTextCutter {
public:
    explicit JsonTextCutter(std::size_t keptBytes)
        : keptBytes_(keptBytes) {}

    // Takes the next bytes of the text.
    void feed(std::string_view bytes);
    // The cut form of everything fed so far.
    const std::string& output() const { return output_; }
    std::string take() { return std::move(output_); }

private:
    void inString(char byte);
    // One whole character or escape of a string: kept while the string's kept bytes allow.
    void place(std::string unit);
    void endString();

    const std::size_t keptBytes_;
    std::string output_;
    bool inString_ = false;
    std::string unit_;          // the character or escape being read
    std::size_t unitBytes_ = 0; // how long that UTF-8 character is
    std::string heldSurrogate_; // an escaped high surrogate, kept or dropped with its partner
    std::size_t kept_ = 0;      // bytes of the current string kept
    bool cutting_ = false;      // the rest of the current string is dropped
    bool escaped_ = false;      // while cutting: the byte before was a backslash
};

} // namespace corvane::json
