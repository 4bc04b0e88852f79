/*
 * Asks Cursor's agent tool to describe itself and turns the answer into an account. The check for
 * a reason not to run comes first and starts no program; readAbout throws that reason as a Refusal
 * or else captures the tool's output, and readAccount hands this output to the installation to be
 * matched.
 */
#include "networking/cursor/CursorAgentTool.hpp"

#include "domain/core/Refusal.hpp"
#include "networking/process/CommandLineQuery.hpp"
#include "platform/files/ExecutableFile.hpp"
#include "platform/process/ProcessEnvironment.hpp"

namespace corvane::CursorAgentTool {
namespace {

constexpr double aboutTimeLimitSeconds = 12;

} // namespace

std::optional<std::string> aboutUnavailability(const CursorInstallation& installation) {
    // The environment is checked before the file, so where both are at fault the billing reason is
    // the one given.
    if (!CursorInstallation::includedAuthentication(platform::processEnvironment()))
        return "API-key or custom-endpoint billing is incompatible with included-only Cursor work";
    // The account is read every few seconds: an agent tool that is not installed is not started,
    // and says so, until it appears.
    if (!platform::isExecutableFile(installation.cli()))
        return std::string(notInstalled);
    return std::nullopt;
}

std::string readAbout(const CursorInstallation& installation, std::stop_token stop) {
    if (std::optional<std::string> reason = aboutUnavailability(installation))
        throw Refusal::unavailable(std::move(*reason));
    return CommandLineQuery::capture(installation.cli(), {"about", "--format", "json"}, aboutTimeLimitSeconds,
                                     std::nullopt, std::move(stop));
}

CursorAccount readAccount(const CursorInstallation& installation, std::stop_token stop) {
    return installation.account(readAbout(installation, std::move(stop)));
}

} // namespace corvane::CursorAgentTool
