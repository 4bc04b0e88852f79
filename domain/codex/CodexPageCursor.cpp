/*
 * Steps through a paged listing by taking "nextCursor" out of the page just received. The two
 * public entry points differ only in how they judge that member; both hand an accepted cursor to
 * moveTo(), which holds the guards against repetition and endless paging.
 */
#include "domain/codex/CodexPageCursor.hpp"

#include "domain/core/DataFault.hpp"

namespace corvane {

using json::Json;

namespace {

const Json* nextCursorOf(const Json& page) {
    const auto found = page.find("nextCursor");
    return found == page.end() ? nullptr : &*found;
}

} // namespace

bool CodexPageCursor::advance(const Json& page) {
    const Json* next = page.is_object() ? nextCursorOf(page) : nullptr;
    if (!next || !next->is_string())
        return false;
    return moveTo(next->get_ref<const std::string&>());
}

bool CodexPageCursor::advanceStrictly(const Json& page, bool pageHadElements) {
    const Json* next = page.is_object() ? nextCursorOf(page) : nullptr;
    if (!next || next->is_null())
        return false;
    if (!next->is_string() || next->get_ref<const std::string&>().empty() || !pageHadElements)
        throw DataFault(DataFault::invalid);
    return moveTo(next->get_ref<const std::string&>());
}

// With a limit of 3, two moves succeed and the third throws, so at most three pages are read, the
// first included.
bool CodexPageCursor::moveTo(const std::string& next) {
    // A cursor handed out twice means the peer is going round in circles.
    if (!seen_.insert(next).second || ++pages_ >= pageLimit_)
        throw DataFault(DataFault::invalid);
    cursor_ = next;
    return true;
}

} // namespace corvane
