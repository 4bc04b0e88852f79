#pragma once

#include <cstddef>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 decoding, validation and measuring.
//
// Invalid input never crashes and is read the way the Unicode Standard recommends (chapter 3,
// "U+FFFD Substitution of Maximal Subparts", the same practice as ICU and the WHATWG encoding
// standard): every maximal subpart of an ill-formed sequence stands for one U+FFFD REPLACEMENT
// CHARACTER. A lone continuation byte, a truncated sequence, an overlong form, an encoded
// surrogate and anything above U+10FFFF are each one U+FFFD per maximal subpart.
//
// Every function in corvane::text follows one rule for such input: functions that count or
// classify see the U+FFFD; functions that return a part of their argument (trimmed, graphemes,
// graphemePrefix) return its exact bytes, cut only between code points, so they never damage
// text that was valid; functions that build new text (canonicalKey, lowercased, repairedUtf8)
// always return valid UTF-8.
namespace corvane::text {

inline constexpr char32_t replacementCharacter = U'\uFFFD';

// One code point read from UTF-8 text.
struct DecodedCodePoint {
    char32_t value = replacementCharacter; // U+FFFD when !valid
    std::size_t length = 0;                // bytes consumed: 1 to 4
    bool valid = false;                    // false for a maximal subpart of an ill-formed sequence
};

// Reads the code point that starts at byte `offset`. Precondition: offset < text.size().
DecodedCodePoint decodeCodePoint(std::string_view text, std::size_t offset) noexcept;

// A forward range over the code points of UTF-8 text, reading invalid bytes as described above.
// It refers to the text it was made from, which must outlive it.
//     for (char32_t c : CodePointView(text)) ...
//     for (auto it = view.begin(); it != view.end(); ++it) it.offset(), it.length(), it.isValid()
// A view by the plain tag rather than view_interface, whose members Clang 14 (the fuzz build's
// compiler) checks against this class before it is complete.
class CodePointView : public std::ranges::view_base {
public:
    class Iterator {
    public:
        using value_type = char32_t;
        using difference_type = std::ptrdiff_t;
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag; // operator* yields a value, not a reference

        Iterator() = default;
        Iterator(std::string_view text, std::size_t offset) noexcept
            : text_(text)
            , offset_(offset) {
            read();
        }

        char32_t operator*() const noexcept { return current_.value; }
        std::size_t offset() const noexcept { return offset_; } // byte offset of the current code point
        std::size_t length() const noexcept { return current_.length; } // its bytes
        bool isValid() const noexcept { return current_.valid; }

        Iterator& operator++() noexcept {
            offset_ += current_.length;
            read();
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept {
            return a.offset_ == b.offset_;
        }

    private:
        void read() noexcept {
            current_ = offset_ < text_.size() ? decodeCodePoint(text_, offset_) : DecodedCodePoint{};
        }

        std::string_view text_;
        std::size_t offset_ = 0;
        DecodedCodePoint current_;
    };

    CodePointView() = default;
    explicit CodePointView(std::string_view text) noexcept
        : text_(text) {}

    Iterator begin() const noexcept { return Iterator(text_, 0); }
    Iterator end() const noexcept { return Iterator(text_, text_.size()); }

private:
    std::string_view text_;
};

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view text) noexcept;

// The code points of the text; each maximal ill-formed subpart gives one U+FFFD.
std::vector<char32_t> codePoints(std::string_view text);

// Number of UTF-16 code units the text needs ("😀" is 2); each maximal ill-formed subpart counts 1,
// as its U+FFFD would.
std::size_t utf16Length(std::string_view text) noexcept;

// The text with each maximal ill-formed subpart replaced by U+FFFD; valid text comes back unchanged.
std::string repairedUtf8(std::string_view text);

// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF append U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

} // namespace corvane::text

template <>
inline constexpr bool std::ranges::enable_borrowed_range<corvane::text::CodePointView> = true;
