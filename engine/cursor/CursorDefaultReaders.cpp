/*
 * Fills the gaps in a set of closures through which Cursor is reached. A closure the caller
 * supplied is kept; an empty one gets a default that either refuses, as the two delivery defaults
 * do, or reads from the installation. The account, session and chat-creation defaults hand their
 * work to the pool as blocking jobs, and the account and creation jobs also carry the stop token.
 * The result depends on nothing in the object that built it.
 */
#include "engine/cursor/CursorDefaultReaders.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"
#include "networking/cursor/CursorAgentTool.hpp"
#include "networking/process/CommandLineQuery.hpp"
#include "platform/async/RunBlocking.hpp"

#include <utility>

namespace corvane {
namespace {

constexpr std::string_view desktopAutomationUnavailable = "Cursor desktop automation is unavailable";

} // namespace

CursorDefaultReaders::CursorDefaultReaders(CursorInstallation installation, asio::any_io_executor pool,
                                           std::stop_token stop, std::uint32_t owner)
    : installation_(std::move(installation))
    , pool_(std::move(pool))
    , stop_(std::move(stop))
    , owner_(owner) {}

CursorBackendClosures CursorDefaultReaders::completed(CursorBackendClosures closures) const {
    // Local copies let the lambdas below capture by value instead of through this, so the returned
    // closures stay usable after this object is gone.
    const CursorInstallation installation = installation_;
    const asio::any_io_executor pool = pool_;
    const std::stop_token stop = stop_;
    if (!closures.desktopProbe) {
        // The probe answers with a negative capability and a reason instead of throwing, unlike
        // the delivery defaults below.
        closures.desktopProbe = [](AgentTargetIdentity) -> asio::awaitable<AgentCapability> {
            co_return AgentCapability{false, std::string(desktopAutomationUnavailable)};
        };
    }
    if (!closures.desktopDelivery) {
        closures.desktopDelivery = [](AgentTargetIdentity, std::string,
                                      std::optional<Date>) -> asio::awaitable<void> {
            // The unreachable co_return after the throw makes this lambda a coroutine, so the
            // refusal reaches the caller when it awaits the result; without it the call itself
            // would throw.
            throw Refusal::unavailable(std::string(desktopAutomationUnavailable));
            co_return;
        };
    }
    if (!closures.terminalDelivery) {
        closures.terminalDelivery = [](CursorSessionObservation, std::string) -> asio::awaitable<void> {
            throw Refusal::unavailable("The original Cursor terminal prompt is not qualified or is "
                                       "no longer showing");
            co_return;
        };
    }
    if (!closures.accountReader) {
        closures.accountReader = [installation, pool, stop] {
            return runBlocking(
                pool, [installation, stop] { return CursorAgentTool::readAccount(installation, stop); });
        };
        // Set only together with the default account reader: a caller that supplies its own reader
        // but no explanation keeps this closure empty.
        if (!closures.accountUnavailability)
            closures.accountUnavailability = [installation] {
                return CursorAgentTool::aboutUnavailability(installation);
            };
    }
    if (!closures.sessionReader) {
        closures.sessionReader = [installation, pool, owner = owner_](CursorAccount account) {
            // The job owns its account and installation, so it needs nothing from the closure that
            // started it.
            return runBlocking(pool, [installation, owner, account = std::move(account)] {
                return installation.sessions(account, owner);
            });
        };
    }
    if (!closures.selectedConversationReader) {
        closures.selectedConversationReader =
            [installation]() -> asio::awaitable<std::optional<std::string>> {
            co_return installation.selectedDesktopConversation();
        };
    }
    if (!closures.createCLIChat) {
        closures.createCLIChat = [installation, pool, stop](CursorAccount account, std::string workspace) {
            return runBlocking(pool, [installation, stop, account = std::move(account),
                                      workspace = std::move(workspace)] {
                // The account is read again inside the same job, directly before the command runs,
                // so a chat is not requested for an account that has since been switched.
                if (CursorAgentTool::readAccount(installation, stop) != account)
                    throw Refusal::unavailable("Cursor account changed before empty-chat creation");
                const std::string output = CommandLineQuery::capture(installation.cli(), {"create-chat"}, 12,
                                                                     std::filesystem::path(workspace), stop);
                // The command's whole output is taken as the chat's id, so the line break around
                // it has to go: "abc\n" becomes "abc".
                return text::trimmed(text::repairedUtf8(output));
            });
        };
    }
    if (!closures.desktopConversationIDs)
        closures.desktopConversationIDs = [installation] { return installation.desktopConversationIDs(); };
    if (!closures.desktopDraftReader) {
        closures.desktopDraftReader = [installation](const AgentTargetIdentity& target) {
            return installation.isDesktopDraft(target);
        };
    }
    return closures;
}

} // namespace corvane
