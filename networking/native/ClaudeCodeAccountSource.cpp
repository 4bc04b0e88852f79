/*
 * Establishes which account a command-line tool is signed in to by checking the environment, the
 * tool's own status answer and a stored account file against one another. read() takes them in
 * that order, and the first check that does not hold ends it with an exception, so a context is
 * built only from evidence that agreed throughout. The helpers turn absent or wrongly typed JSON
 * members into plain negative results, which read() turns into refusals.
 */
#include "networking/native/ClaudeCodeAccountSource.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/Json.hpp"
#include "networking/process/CommandLineQuery.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"

#include <array>
#include <string_view>
#include <system_error>

namespace corvane {
namespace {

constexpr std::string_view otherContext =
    "Claude uses an alternate billing or profile context; verify it separately";
constexpr std::string_view signInUnverified = "A native Claude subscription sign-in could not be verified";
constexpr std::string_view identityUnavailable = "Claude account and organization identity are unavailable";

// Variables that move Claude Code's billing away from the signed-in subscription.
constexpr std::array<std::string_view, 5> alternateBilling = {
    "ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX",
    "CLAUDE_CODE_USE_FOUNDRY"};

// A missing member and one of another type both give false. The type is tested before get_ref,
// which throws on a mismatch.
bool isText(const json::Json& object, std::string_view key, std::string_view expected) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

// The member's text when it is a string that reads as a UUID, kept exactly as written.
std::optional<std::string> uuidText(const json::Json& object, std::string_view key) {
    const auto found = object.find(key);
    // The order matters: the iterator must be known to point at a member, and the member to be a
    // string, before its text can be referenced and parsed.
    if (found == object.end() || !found->is_string() || !Uuid::parse(found->get_ref<const std::string&>()))
        return std::nullopt;
    return found->get<std::string>();
}

// The account file's bytes: a regular file of this user, opened without following a link, within
// the size limit.
std::string readAccountFile(const std::filesystem::path& path) {
    std::optional<std::string> bytes;
    try {
        bytes = platform::readOwnedFile(path, ClaudeCodeAccountSource::maximumAccountFileBytes);
    } catch (const platform::FileError& error) {
        // Input/output failures keep their own error. Every other reason readOwnedFile gives
        // becomes the refusal about identity.
        if (error.reason() == platform::FileError::Reason::io)
            throw;
        throw Refusal::unavailable(std::string(identityUnavailable));
    }
    // No bytes without an exception is reported as a missing file. Thrown outside the try block,
    // this error is not turned into a refusal by the handler above.
    if (!bytes)
        throw platform::FileError("open", path, std::make_error_code(std::errc::no_such_file_or_directory));
    return std::move(*bytes);
}

} // namespace

ClaudeCodeAccountSource::ClaudeCodeAccountSource(std::filesystem::path executable, std::filesystem::path home,
                                                 std::map<std::string, std::string> environment)
    : executable_(std::move(executable))
    , home_(std::move(home))
    , environment_(std::move(environment)) {}

std::string ClaudeCodeAccountSource::configurationFolder() const {
    return (home_ / ".claude").string();
}

AccountContext ClaudeCodeAccountSource::read(std::stop_token stop) const {
    const std::string folder = configurationFolder();
    for (const std::string_view name : alternateBilling) {
        const auto found = environment_.find(std::string(name));
        // A variable that is set but empty counts as unset.
        if (found != environment_.end() && !found->second.empty())
            throw Refusal::unavailable(std::string(otherContext));
    }
    // An empty value is compared too, unlike above. Only the configured side is canonicalised, so
    // home_ must already be in canonical form for the same folder to match.
    if (const auto configured = environment_.find("CLAUDE_CONFIG_DIR");
        configured != environment_.end() && platform::canonicalPath(configured->second) != folder)
        throw Refusal::unavailable(std::string(otherContext));

    // The token is moved because nothing later uses it: a stop requested once the command has
    // ended no longer interrupts the read. Output that is not JSON makes parse throw, which is not
    // turned into a refusal.
    const json::Json status = json::Json::parse(CommandLineQuery::capture(
        executable_, {"auth", "status", "--json"}, statusTimeLimit, std::nullopt, std::move(stop)));
    const auto loggedIn = status.is_object() ? status.find("loggedIn") : status.end();
    // Each test guards the next, since get<bool> throws on anything but a boolean. A status with
    // "loggedIn": "true" as a string is therefore refused, just like one without the member.
    if (!status.is_object() || loggedIn == status.end() || !loggedIn->is_boolean() ||
        !loggedIn->get<bool>() || !isText(status, "apiProvider", "firstParty") ||
        !isText(status, "authMethod", "oauth_token") || !isText(status, "configDirectory", folder))
        throw Refusal::unavailable(std::string(signInUnverified));

    const json::Json stored = json::Json::parse(readAccountFile(home_ / ".claude.json"));
    // A document that is not an object yields end() as well, so the single comparison below covers
    // both it and a missing member.
    const auto account = stored.is_object() ? stored.find("oauthAccount") : stored.end();
    if (account == stored.end() || !account->is_object())
        throw Refusal::unavailable(std::string(identityUnavailable));
    const std::optional<std::string> accountID = uuidText(*account, "accountUuid");
    const std::optional<std::string> organizationID = uuidText(*account, "organizationUuid");
    if (!accountID || !organizationID)
        throw Refusal::unavailable(std::string(identityUnavailable));

    // The organization goes before the account as separate arguments, but after it in the joined
    // text: account "a" and organization "o" give "o", "a", "a:o". All are strings, so a swap
    // would still compile.
    AccountContext context = AccountContext::make(
        platform::randomUuid(), "Claude Code · verify plan", AgentProduct::claudeCode,
        AccountScope::unclassified, *organizationID, *accountID, *accountID + ":" + *organizationID, folder,
        executable_.string(), platform::realUserID(), {AgentExecutionSurface::cli},
        [](std::string_view path) { return platform::canonicalPath(path); });
    context.issue = "Plan classification, included allowance and native execution need qualification";
    return context;
}

} // namespace corvane
