#pragma once

#include "domain/core/Date.hpp"
#include "domain/cursor/CursorDesktopRequestKind.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// The proof that answering Cursor's cards was verified on one Cursor version for one kind of
// request: made from a stored capture that was complete, matched, matched the selection and
// names a Cursor version.
struct CursorDesktopApprovalQualification {
    std::string cursorVersion;
    std::string captureID; // the capture that proved it
    Date qualifiedAt;
    std::optional<CursorDesktopRequestKind> kind;

    friend bool operator==(const CursorDesktopApprovalQualification&,
                           const CursorDesktopApprovalQualification&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorDesktopApprovalQualification, (), (cursorVersion, captureID, qualifiedAt, kind))

} // namespace corvane
