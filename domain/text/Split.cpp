/*
 * Cuts a text at each separator in one forward scan.
 */
#include "domain/text/Split.hpp"

namespace corvane::text {

std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t begin = 0;;) {
        const std::size_t end = text.find(separator, begin);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(begin));
            return pieces;
        }
        pieces.push_back(text.substr(begin, end - begin));
        // After a trailing separator `begin` equals text.size(), which find and substr both
        // accept, so the last piece is empty.
        begin = end + 1;
    }
}

} // namespace corvane::text
