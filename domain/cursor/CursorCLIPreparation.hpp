#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// The reservation of an empty Cursor command-line chat: made in a workspace on the bound
// account before the chat is created (`date` the moment it was made, `nativeID` absent), and
// completed with the chat's id once it is known.
struct CursorCLIPreparation {
    Uuid id;
    std::string accountID;
    std::string workspace;  // absolute and canonical
    std::string executable; // the Cursor command-line executable used
    std::string cliVersion; // its version when the reservation was made
    std::optional<std::string> nativeID{};
    Date date;

    friend bool operator==(const CursorCLIPreparation&, const CursorCLIPreparation&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorCLIPreparation, (),
                      (id, accountID, workspace, executable, cliVersion, nativeID, date))

} // namespace corvane
