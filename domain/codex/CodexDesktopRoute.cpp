/*
 * Builds the two links from checked parts and decides when one may be opened. Both builders first
 * compare the canonical home with the canonical default home and refuse a mismatch, then hand a
 * path and query items to link(), which encodes the values and parses the finished text as a last
 * check. mayOpen() stands apart: the builders do not call it, so the caller has to ask it before
 * opening.
 */
#include "domain/codex/CodexDesktopRoute.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/CodexDesktopPreparation.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <cmath>
#include <utility>
#include <vector>

namespace corvane::CodexDesktopRoute {
namespace {

// Query values keep letters, digits, "-", ".", "_", "~" and "/" as they are. Every other byte is
// percent-encoded, "+" included, so that readers that take "+" for a space (as form decoders do)
// still read the value unchanged.
constexpr boost::urls::grammar::lut_chars queryValueCharacters =
    boost::urls::unreserved_chars + boost::urls::grammar::lut_chars("/");

const char* const localProjectRequired = "Choose a local project folder in the default Codex profile";
const char* const exactChatRequired = "Open the exact Codex account's chat before continuing";

// The link with its query items, or nothing when the text is no absolute URI.
std::optional<std::string> link(std::string_view path,
                                const std::vector<std::pair<std::string_view, std::string_view>>& items) {
    std::string text = "codex://threads";
    text += path;
    char separator = '?';
    for (const auto& [name, value] : items) {
        text += separator;
        text += boost::urls::encode(name, queryValueCharacters);
        text += '=';
        text += boost::urls::encode(value, queryValueCharacters);
        separator = '&';
    }
    if (!boost::urls::parse_absolute_uri(text))
        return std::nullopt;
    return text;
}

// Canonicalising both sides lets two spellings of the same folder compare equal.
bool isDefaultHome(std::string_view home, std::string_view defaultHome, const PathCanonicaliser& canonical) {
    return canonical(home) == canonical(defaultHome);
}

} // namespace

std::string preparationURL(std::string_view workspace, std::string_view home, std::string_view defaultHome,
                           const PathCanonicaliser& canonical) {
    const std::string folder = canonical(workspace);
    // The leading slash is looked for in the text as given, so a relative path is refused whatever
    // the canonicaliser makes of it. The root folder is recognised in canonical form, which
    // catches its other spellings.
    if (!workspace.starts_with('/') || folder == "/" || !isDefaultHome(home, defaultHome, canonical))
        throw Refusal::invalid(localProjectRequired);
    // The link carries the canonical folder, not the text given. A folder "/a b" becomes
    // "path=/a%20b": the slash stays and the space is encoded.
    const std::optional<std::string> built =
        link("/new", {{"mode", "codex"}, {"path", folder}, {"prompt", CodexDesktopPreparation::message}});
    if (!built)
        throw Refusal::invalid("Invalid Codex project link");
    return *built;
}

std::string url(std::string_view conversation, std::string_view home, std::string_view defaultHome,
                const PathCanonicaliser& canonical) {
    const std::optional<Uuid> id = Uuid::parse(conversation);
    if (!id || !isDefaultHome(home, defaultHome, canonical))
        throw Refusal::unavailable(exactChatRequired);
    // Written from the parsed UUID, so an id in upper case gives the same link as in lower case.
    const std::optional<std::string> built = link("/" + id->lowercaseText(), {{"hostId", "local"}});
    if (!built)
        throw Refusal::invalid("Invalid Codex chat link");
    return *built;
}

bool mayOpen(bool appIsActive, std::optional<double> inputIdleSeconds) {
    if (!appIsActive)
        return true;
    // An unknown idle time counts as a user at work. With the app active, 5.0 allows the link,
    // while 4.9, NaN and infinity do not.
    return inputIdleSeconds && std::isfinite(*inputIdleSeconds) && *inputIdleSeconds >= 5;
}

} // namespace corvane::CodexDesktopRoute
