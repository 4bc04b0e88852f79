#include "app/cursor/CursorDeliveryClosures.hpp"

#include "app/automation/CursorDesktopDriver.hpp"
#include "domain/approval/CursorScreenMatcher.hpp"
#include "domain/approval/ScreenText.hpp"
#include "domain/core/DispatchMarker.hpp"
#include "domain/cursor/CursorDesktopCreationFailure.hpp"
#include "domain/cursor/CursorManagedRun.hpp"
#include "domain/cursor/CursorRegistryState.hpp"
#include "engine/sources/TerminalScripting.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/async/RunOn.hpp"

#include <algorithm>
#include <exception>
#include <unicode/utf8.h>
#include <utility>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

namespace {

// Control characters (Unicode's Cc: C0, DEL and C1) other than tab and line feed.
bool isTypedControl(UChar32 character) {
    if (character == '\t' || character == '\n')
        return false;
    return character < 0x20 || (character >= 0x7F && character <= 0x9F);
}

} // namespace

std::string CursorTerminalDelivery::bracketedPaste(std::string_view text) {
    std::string payload(pasteStart);
    payload.reserve(text.size() + pasteStart.size() + pasteEnd.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        const std::int32_t start = offset;
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        if (character < 0 || isTypedControl(character))
            continue;
        payload.append(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
    payload.append(pasteEnd);
    return payload;
}

asio::awaitable<void> CursorTerminalDelivery::operator()(CursorSessionObservation observation,
                                                         std::string text) const {
    const HookContext& context = observation.context;
    if (!terminal || !context.iTermSessionID || !context.tty)
        throw CodexQueueError::couldNotRun(std::string(notShowing));
    const std::vector<TerminalSession> sessions = co_await terminal->sessions();
    const auto session = std::ranges::find_if(sessions, [&](const TerminalSession& candidate) {
        return candidate.id == *context.iTermSessionID && candidate.tty == context.tty;
    });
    if (session == sessions.end())
        throw CodexQueueError::couldNotRun(std::string(notShowing));
    const std::optional<std::vector<std::string>> markers =
        CursorScreenMatcher::continuationMarkers(ScreenText(std::string_view(session->contents)), qualified);
    if (!markers)
        throw CodexQueueError::couldNotRun(std::string(notShowing));
    const KeySequence keys{.text = bracketedPaste(text), .newline = true};
    if (!co_await terminal->send(session->id, *markers, checkedLines, keys))
        throw CodexQueueError::couldNotRun(std::string(changed));
}

std::optional<std::string> CursorDeliveryClosures::recordedDispatchText(const CursorRegistry& registry,
                                                                        const Uuid& intentID,
                                                                        const AgentTargetIdentity& identity) {
    CursorRegistryState state;
    try {
        state = registry.load();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (state.authorizedAccountID != identity.accountID)
        return std::nullopt;
    const auto intent = std::ranges::find_if(state.dispatches, [&](const CursorDispatchIntent& candidate) {
        return candidate.id == intentID && candidate.identity == identity;
    });
    if (intent == state.dispatches.end() || intent->providerVersion != recordedVersion)
        return std::nullopt;
    if (CursorManagedRun::dispatchID(intent->message))
        return intent->message;
    return DispatchMarker::marked(intentID, intent->message);
}

CursorBackendClosures CursorDeliveryClosures::backendClosures(std::shared_ptr<CursorDesktopDriver> driver,
                                                              asio::any_io_executor main,
                                                              CursorTerminalDelivery terminal) {
    // Each call on the driver is made a named callable before it is awaited on the main
    // executor, which keeps it (and what it holds) until the call has ended.
    CursorBackendClosures closures;
    closures.desktopProbe = [driver, main](AgentTargetIdentity identity) -> asio::awaitable<AgentCapability> {
        auto probe = [driver, identity]() -> asio::awaitable<AgentCapability> {
            co_return driver->preflight(identity);
        };
        co_return co_await runOn(main, std::move(probe));
    };
    closures.desktopDelivery = [driver, main](AgentTargetIdentity identity, std::string text,
                                              std::optional<Date> deadline) -> asio::awaitable<void> {
        auto delivery = [driver, identity, text, deadline] {
            return driver->deliver(identity, text, deadline);
        };
        co_await runOn(main, std::move(delivery));
    };
    closures.terminalDelivery = std::move(terminal);
    const auto refresh = [&driver, &main](bool manual) {
        return [driver, main, manual](CursorAccount account,
                                      CursorUsageQualification qualification) -> asio::awaitable<void> {
            auto refreshing = [driver, account, qualification, manual] {
                return driver->refreshIncludedUsage(account, qualification, manual);
            };
            co_await runOn(main, std::move(refreshing));
        };
    };
    closures.usageRefresh = refresh(false);
    closures.manualUsageRefresh = refresh(true);
    closures.desktopUsageReader =
        [driver, main](CursorAccount account, AgentTargetIdentity identity,
                       CursorUsageQualification qualification) -> asio::awaitable<WorkAllowance> {
        auto reading = [driver, account, identity, qualification]() -> asio::awaitable<WorkAllowance> {
            co_return driver->readIncludedUsage(account, identity, qualification);
        };
        co_return co_await runOn(main, std::move(reading));
    };
    closures.createDesktopChat =
        [driver, main](CursorDesktopPreparation preparation) -> asio::awaitable<AgentTargetIdentity> {
        // Set by the driver just before it presses Cursor's create control.
        const auto pressed = std::make_shared<bool>(false);
        // The generation is read on the main thread as the creation begins: a pause or stop since
        // then holds the press.
        auto creation = [driver, preparation, pressed] {
            return driver->createChat(preparation, driver->suspensionGeneration(), pressed);
        };
        std::string reason;
        try {
            AgentTargetIdentity created = co_await runOn(main, std::move(creation));
            co_return created;
        } catch (const std::exception& error) {
            if (*pressed)
                throw;
            reason = error.what();
        }
        throw CursorDesktopCreationFailure::notPressed(reason);
    };
    return closures;
}

} // namespace corvane
