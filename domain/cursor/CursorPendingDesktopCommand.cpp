/*
 * Computes the digest afresh from the command text on each call.
 */
#include "domain/cursor/CursorPendingDesktopCommand.hpp"

#include "domain/crypto/Sha256.hpp"

namespace corvane {

std::string CursorPendingDesktopCommand::commandDigest() const {
    return shortDigest(command);
}

} // namespace corvane
