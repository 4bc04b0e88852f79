#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/EnumText.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// The journal entry of one Run press in Cursor's window. It is written in state pressing before
// anything is pressed, then settled to pressed or uncertain (or removed when nothing was
// pressed); a request that has a record is never pressed again. The command itself is not
// stored, only its digest. A new record has no Cursor version.
struct CursorDesktopApprovalRecord {
    enum class State {
        pressing,  // the intent to press is recorded; the press is not confirmed
        pressed,   // Run was pressed
        uncertain, // Run may have been pressed; the outcome could not be confirmed
    };
    BOOST_DESCRIBE_NESTED_ENUM(State, pressing, pressed, uncertain)

    Uuid requestID; // of the pending command that was answered
    std::string conversationID;
    std::string commandDigest;
    State state = State::pressing;
    Date date; // when written or last settled
    std::optional<std::string> cursorVersion{};

    friend bool operator==(const CursorDesktopApprovalRecord&, const CursorDesktopApprovalRecord&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorDesktopApprovalRecord, (),
                      (requestID, conversationID, commandDigest, state, date, cursorVersion))

} // namespace corvane
