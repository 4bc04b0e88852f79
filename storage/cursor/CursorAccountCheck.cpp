// CursorInstallation::account: the account both of Cursor's programs are signed in to.
#include "domain/core/Refusal.hpp"
#include "domain/cursor/JsonTextMember.hpp"
#include "domain/json/JsonText.hpp"
#include "storage/AppBundleInfo.hpp"
#include "storage/cursor/CursorFile.hpp"
#include "storage/cursor/CursorInstallation.hpp"
#include "storage/cursor/CursorReadOnlyDatabase.hpp"

namespace corvane {
namespace {

// Counted in bytes and tested before the text is parsed.
constexpr std::size_t aboutLimit = 65536;
// The agent tool's configuration is a small settings file; a larger one is not read whole.
constexpr std::size_t configurationLimit = 1024 * 1024;

Refusal identityUnavailable() {
    return Refusal::unavailable("Cursor CLI account identity is unavailable");
}

// Also thrown when the desktop holds no cached value, not just when the two values differ.
Refusal differentAccounts() {
    return Refusal::unavailable("Cursor desktop and CLI must use the same selected account");
}

// The team id the agent tool's configuration caches: a text as it is, a number as its decimal
// digits.
std::string cachedTeamID(const std::filesystem::path& dataRoot) {
    // Errors from reading or parsing are not caught here; identityUnavailable covers just a
    // configuration that parses but lacks a usable team.
    const json::Json configuration =
        json::parse(readCursorFile(dataRoot / "cli-config.json", configurationLimit));
    if (!configuration.is_object())
        throw identityUnavailable();
    const auto cache = configuration.find("serverConfigCache");
    if (cache == configuration.end() || !cache->is_object())
        throw identityUnavailable();
    const auto team = cache->find("teamId");
    if (team == cache->end() || team->is_null())
        throw identityUnavailable();
    if (team->is_string())
        return team->get<std::string>();
    // The number 7 becomes the text "7" and so compares equal to a team stored as text; 7.5 or
    // true falls through to the refusal.
    if (team->is_number_integer())
        return json::write(*team);
    // Only a text or a whole number names a team.
    throw identityUnavailable();
}

// Strips every quote at either end, not one matching pair: ""12" gives 12, and a text of quotes
// alone gives an empty text.
std::string withoutOuterQuotes(std::string_view text) {
    while (text.starts_with('"'))
        text.remove_prefix(1);
    while (text.ends_with('"'))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

CursorAccount CursorInstallation::account(std::string_view about) const {
    if (about.size() > aboutLimit)
        throw identityUnavailable();
    const json::Json description = json::parse(about);
    if (!description.is_object())
        throw identityUnavailable();
    const auto cliVersion = textMember(description, "cliVersion");
    const auto tier = textMember(description, "subscriptionTier");
    const auto email = textMember(description, "userEmail");
    // An empty email is refused like a missing one, while the tier and version need only be
    // present.
    if (!cliVersion || !tier || !email || email->empty())
        throw identityUnavailable();

    const std::string teamID = cachedTeamID(dataRoot());
    // Both emails are compared as digests, and the returned account carries the digest instead of
    // the address.
    const std::string emailDigest = CursorAccount::digest(*email);
    {
        // The block limits the database object to the two lookups, so it is gone before the app
        // bundle is read.
        const CursorReadOnlyDatabase state(database());
        const auto desktopEmail = state.itemValue("cursorAuth/cachedEmail");
        if (!desktopEmail || CursorAccount::digest(*desktopEmail) != emailDigest)
            throw differentAccounts();
        // The desktop value may carry quotes that the configuration's team lacks, so "12" in
        // quotes must match 12.
        const auto desktopTeam = state.itemValue("adminSettings.cachedTeamId");
        if (!desktopTeam || withoutOuterQuotes(*desktopTeam) != teamID)
            throw differentAccounts();
    }
    // Team 12 with digest ab gives the id "team:12:user:ab", so the same user in another team is
    // another account.
    return {
        .id = "team:" + teamID + ":user:" + emailDigest,
        .emailDigest = emailDigest,
        .teamID = teamID,
        .tier = *tier,
        .cliVersion = *cliVersion,
        .desktopVersion = AppBundleInfo::shortVersion(app).value_or("unknown"),
        .model = textMember(description, "model").value_or("unknown"),
    };
}

} // namespace corvane
