/*
 * Trims and compares the ends of a text by whole grapheme clusters, so that no character is cut in
 * half. Clusters come from Graphemes as views into the text, and their positions are turned back
 * into byte offsets to slice it.
 */
#include "domain/text/Affixes.hpp"

#include "domain/text/Graphemes.hpp"
#include "domain/text/Text.hpp"
#include "domain/text/Utf8.hpp"

#include <algorithm>
#include <vector>

namespace corvane::text {
namespace {

bool allCodePointsIn(std::string_view cluster, const std::function<bool(char32_t)>& inSet) {
    return std::ranges::all_of(CodePointView(cluster), [&](char32_t codePoint) { return inSet(codePoint); });
}

} // namespace

std::string_view trimmedCharacters(std::string_view text, const std::function<bool(char32_t)>& inSet,
                                   TextEnds ends) {
    const std::vector<std::string_view> clusters = graphemes(text);
    std::size_t first = 0;
    // One past the last cluster kept; the range left is [first, last).
    std::size_t last = clusters.size();
    if (ends != TextEnds::trailing) {
        while (first < last && allCodePointsIn(clusters[first], inSet))
            ++first;
    }
    if (ends != TextEnds::leading) {
        while (last > first && allCodePointsIn(clusters[last - 1], inSet))
            --last;
    }
    // Nothing is left, so clusters[first] below could lie past the end.
    if (first == last)
        return text.substr(0, 0);
    const auto offset = [&](std::string_view cluster) {
        return static_cast<std::size_t>(cluster.data() - text.data());
    };
    const std::size_t begin = offset(clusters[first]);
    const std::size_t end = offset(clusters[last - 1]) + clusters[last - 1].size();
    return text.substr(begin, end - begin);
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
    if (prefix.empty())
        return true;
    // The common case, the same bytes, only needs the text's cluster boundary after the prefix.
    if (text.starts_with(prefix)) {
        // For "e" before "e" + U+0301 the bytes match, but the text's first cluster takes 3 bytes
        // against the prefix's 1, so the answer is no.
        return text.size() == prefix.size() ||
               graphemePrefix(text, graphemeCount(prefix)).size() == prefix.size();
    }
    // Differing bytes can still be equal, such as U+00E9 and "e" + U+0301.
    return canonicallyEqual(graphemePrefix(text, graphemeCount(prefix)), prefix);
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
    if (suffix.empty())
        return true;
    const std::vector<std::string_view> clusters = graphemes(text);
    const std::size_t count = graphemeCount(suffix);
    // Without this check the unsigned subtraction below would wrap around.
    if (count > clusters.size())
        return false;
    // The cut falls on a cluster boundary, so U+0301 alone is no suffix of "e" + U+0301: the whole
    // cluster is compared with it.
    const std::size_t begin =
        static_cast<std::size_t>(clusters[clusters.size() - count].data() - text.data());
    return canonicallyEqual(text.substr(begin), suffix);
}

} // namespace corvane::text
