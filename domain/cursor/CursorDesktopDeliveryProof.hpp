#pragma once

#include "domain/cursor/CursorRegistryState.hpp"

#include <string>

namespace corvane {

// The proof that the desktop app delivers a message for one account and Cursor version: a
// desktop qualification intent whose Send returned, and whose chat then finished the intent's turn
// with the reply alone, seen by a stop hook of that version.
struct CursorDesktopDeliveryProof {
    std::string accountID;
    std::string desktopVersion;
    std::string application; // the canonical path of the installed Cursor app

    // Records the proof in `state` for every intent that carries it: the delivery and receipt
    // versions, and the turn that reconciles the intent. False when nothing changed, also when
    // the account is not the authorised one.
    bool record(CursorRegistryState& state) const;
};

} // namespace corvane
