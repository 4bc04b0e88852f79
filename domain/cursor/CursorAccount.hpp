#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <string_view>

namespace corvane {

// The Cursor account that both the desktop app and the agent command-line tool are signed in to,
// as verified by CursorInstallation::account. The e-mail address itself is never kept, only its
// digest. The JSON form has exactly these seven text keys, all required, in this order.
struct CursorAccount {
    std::string id{};             // "team:<teamID>:user:<emailDigest>"
    std::string emailDigest{};    // digest() of the signed-in e-mail address
    std::string teamID{};         // the team id as text (a numeric id as its decimal digits)
    std::string tier{};           // the subscription tier as the agent tool reports it
    std::string cliVersion{};     // the agent tool's version as it reports it
    std::string desktopVersion{}; // the desktop app's short version, or "unknown"
    std::string model{};          // the agent tool's current model, or "unknown"

    // SHA-256 of the text trimmed of white space and newlines and lower-cased, as 64 lower-case
    // hexadecimal digits: the form under which e-mail addresses are compared.
    static std::string digest(std::string_view email);

    friend bool operator==(const CursorAccount&, const CursorAccount&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorAccount, (), (id, emailDigest, teamID, tier, cliVersion, desktopVersion, model))

} // namespace corvane
