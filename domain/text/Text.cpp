/*
 * Classifies, trims, compares and case-maps UTF-8 text, with ICU supplying the Unicode data and
 * many ASCII paths skipping it. Functions that return parts of their argument walk a CodePointView
 * and copy the original bytes by offset. Those that build new text repair ill-formed input first,
 * then let ICU write through a byte sink into the result. Equality is decided on canonicalKey, so
 * comparing two texts and comparing their keys agree. In the building functions, ICU failures and
 * texts too long for its int32_t lengths are thrown as Error.
 */
#include "domain/text/Text.hpp"

#include "domain/text/detail/IcuSupport.hpp"

#include <optional>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace corvane::text {
namespace {

// Guards the casts to ICU's signed UChar32, so larger values never reach ICU. Surrogates pass this
// check.
constexpr bool isCodePoint(char32_t value) noexcept {
    return value <= 0x10FFFF;
}

// ICU owns the returned singleton, so callers must not delete it. The status is checked before the
// pointer is dereferenced.
const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    detail::throwIfFailed(status, "the NFC normalizer");
    return *instance;
}

// ICU reads ill-formed UTF-8 as U+FFFD but may copy its bytes to the output; repairing first
// keeps every built text valid. Gives nothing when the text is already valid.
std::optional<std::string> repairIfNeeded(std::string_view text) {
    if (isValidUtf8(text))
        return std::nullopt;
    return repairedUtf8(text);
}

} // namespace

bool isWhitespaceOrNewline(char32_t codePoint) noexcept {
    if (codePoint < 0x80)
        return codePoint == U' ' || (codePoint >= U'\t' && codePoint <= U'\r');
    return isCodePoint(codePoint) && u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_WHITE_SPACE);
}

bool isHorizontalWhitespace(char32_t codePoint) noexcept {
    if (codePoint < 0x80)
        return codePoint == U' ' || codePoint == U'\t';
    return isCodePoint(codePoint) && u_isblank(static_cast<UChar32>(codePoint));
}

bool isControlCharacter(char32_t codePoint) noexcept {
    if (codePoint < 0x80)
        return codePoint < 0x20 || codePoint == 0x7F;
    if (!isCodePoint(codePoint))
        return false;
    const auto category = u_charType(static_cast<UChar32>(codePoint));
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

bool isLetterOrMark(char32_t codePoint) noexcept {
    if (!isCodePoint(codePoint))
        return false;
    // U_GET_GC_MASK turns the category into a single bit, so one AND tests all letter and mark
    // categories together.
    return (U_GET_GC_MASK(static_cast<UChar32>(codePoint)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

std::string withoutWhitespace(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    const CodePointView view(text);
    for (auto it = view.begin(); it != view.end(); ++it) {
        // An ill-formed subpart reads as U+FFFD, which is not White_Space, so its original bytes
        // are copied through unrepaired.
        if (!isWhitespaceOrNewline(*it))
            result.append(text.substr(it.offset(), it.length()));
    }
    return result;
}

std::string trimmed(std::string_view text) {
    // One forward pass: the kept part runs from the first to the end of the last code point that
    // is not White_Space. (A backward pass cannot tell maximal ill-formed subparts apart.)
    std::size_t begin = text.size();
    // `begin` at text.size() means nothing kept yet, as no code point starts there. For " a b "
    // the loop ends with `begin` 1 and `end` 4, giving "a b"; for all-space text `end` stays 0 and
    // the result is empty.
    std::size_t end = 0;
    const CodePointView view(text);
    for (auto it = view.begin(); it != view.end(); ++it) {
        if (isWhitespaceOrNewline(*it))
            continue;
        if (begin == text.size())
            begin = it.offset();
        end = it.offset() + it.length();
    }
    if (begin >= end)
        return {};
    return std::string(text.substr(begin, end - begin));
}

std::string canonicalKey(std::string_view text) {
    if (detail::isAscii(text))
        return std::string(text); // ASCII is its own NFC form
    // `input` may be a view into `repaired`, so the optional has to live until ICU has finished
    // reading.
    const std::optional<std::string> repaired = repairIfNeeded(text);
    const std::string_view input = repaired ? std::string_view(*repaired) : text;
    const icu::Normalizer2& normalizer = nfc();
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece = detail::stringPiece(input);
    const bool normalized = normalizer.isNormalizedUTF8(piece, status);
    detail::throwIfFailed(status, "the NFC check");
    if (normalized)
        return std::string(input);

    std::string result;
    result.reserve(input.size());
    icu::StringByteSink<std::string> sink(&result);
    normalizer.normalizeUTF8(0, piece, sink, nullptr, status);
    detail::throwIfFailed(status, "NFC normalization");
    return result;
}

void appendCanonicalKey(std::string& key, std::string_view text) {
    if (detail::isAscii(text))
        key += text;
    else
        key += canonicalKey(text);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // Both sides must be ASCII for this shortcut: the Kelvin sign U+212A has the NFC form "K", so
    // one ASCII side alone settles nothing.
    if (detail::isAscii(a) && detail::isAscii(b))
        return false; // ASCII is its own NFC form
    return canonicalKey(a) == canonicalKey(b);
}

namespace {

enum class LetterCase { lower, upper };

// Full Unicode case mapping with the root locale's rules; ASCII text takes a shortcut.
std::string caseMapped(std::string_view text, LetterCase target) {
    if (detail::isAscii(text)) {
        const char from = target == LetterCase::lower ? 'A' : 'a';
        const char to = target == LetterCase::lower ? 'a' : 'A';
        std::string result(text);
        for (char& c : result) {
            // The range covers the 26 letters of the source case; other characters, such as
            // digits, stay as they are.
            if (c >= from && c <= from + 25)
                c = static_cast<char>(c - from + to);
        }
        return result;
    }
    const std::optional<std::string> repaired = repairIfNeeded(text);
    const std::string_view input = repaired ? std::string_view(*repaired) : text;
    std::string result;
    // Only a starting size, since mapping can lengthen a text: "İ" takes two bytes and its
    // lower-case form three. The sink appends, so the string grows as needed.
    result.reserve(input.size());
    icu::StringByteSink<std::string> sink(&result);
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale (a null locale would mean the process's default).
    if (target == LetterCase::lower) {
        icu::CaseMap::utf8ToLower("", 0, detail::stringPiece(input), sink, nullptr, status);
        detail::throwIfFailed(status, "lower-casing");
    } else {
        icu::CaseMap::utf8ToUpper("", 0, detail::stringPiece(input), sink, nullptr, status);
        detail::throwIfFailed(status, "upper-casing");
    }
    return result;
}

} // namespace

std::string lowercased(std::string_view text) {
    return caseMapped(text, LetterCase::lower);
}

std::string uppercased(std::string_view text) {
    return caseMapped(text, LetterCase::upper);
}

} // namespace corvane::text
