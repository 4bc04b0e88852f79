#include "domain/cursor/CursorAccount.hpp"

#include "domain/crypto/Sha256.hpp"
#include "domain/text/Text.hpp"

namespace corvane {

std::string CursorAccount::digest(std::string_view email) {
    return sha256Hex(text::lowercased(text::trimmed(email)));
}

} // namespace corvane
