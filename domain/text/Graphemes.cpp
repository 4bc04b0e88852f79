#include "domain/text/Graphemes.hpp"

#include "domain/text/detail/IcuSupport.hpp"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

namespace corvane::text {
namespace {

// Building a break iterator loads and clones rules, so each thread keeps one and points it at
// every new text (it never keeps a text beyond one call).
icu::BreakIterator& characterBreaks() {
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        detail::throwIfFailed(status, "the grapheme cluster iterator");
        return created;
    }();
    return *iterator;
}

// Calls visit(begin, end) with the byte range of each cluster in order until it returns false.
template <class Visit>
void forEachGrapheme(std::string_view text, Visit&& visit) {
    if (text.empty())
        return;
    if (detail::isAscii(text)) {
        // Two ASCII characters are always separate clusters, except CR LF (rule GB3).
        for (std::size_t begin = 0; begin < text.size();) {
            const bool crlf = text[begin] == '\r' && begin + 1 < text.size() && text[begin + 1] == '\n';
            const std::size_t end = begin + (crlf ? 2 : 1);
            if (!visit(begin, end))
                return;
            begin = end;
        }
        return;
    }

    // ICU reads the UTF-8 in place (ill-formed subparts as U+FFFD); boundaries are byte offsets.
    const icu::StringPiece piece = detail::stringPiece(text);
    UErrorCode status = U_ZERO_ERROR;
    UText utf8 = UTEXT_INITIALIZER;
    utext_openUTF8(&utf8, piece.data(), piece.length(), &status);
    const std::unique_ptr<UText, decltype(&utext_close)> closer(&utf8, &utext_close);
    detail::throwIfFailed(status, "reading UTF-8 text");

    icu::BreakIterator& breaks = characterBreaks();
    breaks.setText(&utf8, status);
    detail::throwIfFailed(status, "grapheme cluster breaking");
    std::int32_t begin = breaks.first();
    for (std::int32_t end = breaks.next(); end != icu::BreakIterator::DONE;
         begin = end, end = breaks.next()) {
        if (!visit(static_cast<std::size_t>(begin), static_cast<std::size_t>(end)))
            return;
    }
}

} // namespace

std::size_t graphemeCount(std::string_view text) {
    std::size_t count = 0;
    forEachGrapheme(text, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    // Every cluster takes at least one byte: a text of no more bytes than `count` is whole.
    if (count > 0 && text.size() <= count)
        return std::string(text);
    std::size_t length = 0;
    std::size_t taken = 0;
    if (count > 0) {
        forEachGrapheme(text, [&](std::size_t, std::size_t end) {
            length = end;
            return ++taken < count;
        });
    }
    return std::string(text.substr(0, length));
}

std::string graphemePrefixWithinBytes(std::string_view text, std::size_t maximumBytes) {
    if (text.size() <= maximumBytes)
        return std::string(text);
    std::size_t length = 0;
    forEachGrapheme(text, [&](std::size_t, std::size_t end) {
        if (end > maximumBytes)
            return false;
        length = end;
        return true;
    });
    return std::string(text.substr(0, length));
}

std::string shortened(std::string text, std::size_t maximum) {
    if (text.size() <= maximum)
        return text; // no more clusters than bytes
    // The end of the first maximum - 1 clusters, and whether a cluster follows the maximum-th.
    std::size_t cut = 0;
    std::size_t seen = 0;
    forEachGrapheme(text, [&](std::size_t, std::size_t end) {
        ++seen;
        if (seen + 1 == maximum)
            cut = end;
        return seen <= maximum;
    });
    if (seen <= maximum)
        return text;
    text.resize(cut);
    return text + "…";
}

std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> clusters;
    forEachGrapheme(text, [&](std::size_t begin, std::size_t end) {
        clusters.push_back(text.substr(begin, end - begin));
        return true;
    });
    return clusters;
}

} // namespace corvane::text
