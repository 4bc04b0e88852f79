#pragma once

// The cursors of one paged app-server listing.

#include "domain/json/Json.hpp"

#include <cstddef>
#include <set>
#include <string>

namespace corvane {

// The number of elements every paged app-server listing asks for at a time ("limit").
inline constexpr int codexPageSize = 100;

// Walks the pages of one listing: the cursor to send for the next page (JSON null for the first),
// the cursors already sent, and a bound on the number of pages, so that a peer that keeps
// handing out new cursors cannot keep the caller busy for ever. Every fault of the paging throws
// DataFault (invalid).
class CodexPageCursor {
public:
    explicit CodexPageCursor(std::size_t pageLimit)
        : pageLimit_(pageLimit) {}

    // The "cursor" to send for the next page.
    const json::Json& cursor() const { return cursor_; }

    // Moves past a page whose "nextCursor" ends the listing unless it is text. False when the
    // listing is complete; throws for a cursor already used in this listing and for a page beyond
    // the limit.
    bool advance(const json::Json& page);

    // Moves past a page whose "nextCursor" ends the listing when absent or null; otherwise it must
    // be non-empty text not used before, on a page that held at least one element. False when
    // the listing is complete; throws for every other cursor and for a page beyond the limit.
    bool advanceStrictly(const json::Json& page, bool pageHadElements);

private:
    bool moveTo(const std::string& next);

    std::size_t pageLimit_;
    std::size_t pages_ = 0;
    json::Json cursor_; // null before the first page
    std::set<std::string> seen_;
};

} // namespace corvane
