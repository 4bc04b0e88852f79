/*
 * Joins the numbers with separators, so that 1 and 23 never read like 12 and 3.
 */
#include "domain/hook/CursorProcessIdentity.hpp"

#include "domain/text/NumberText.hpp"

namespace corvane {

std::string CursorProcessIdentity::key() const {
    return text::decimal(pid) + '-' + text::decimal(startedSeconds) + '-' +
           text::decimal(startedMicroseconds);
}

} // namespace corvane
