#include "app/cursor/CursorDesktopAutomation.hpp"

#include "app/automation/CursorDesktopDriver.hpp"
#include "domain/cursor/CursorDesktopCreationFailure.hpp"
#include "platform/async/RunOn.hpp"

#include <exception>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

// Each call on the driver is made a named callable before it is awaited on the main executor,
// which keeps it (and what it holds) until the call has ended.

CursorDesktopAutomation::CursorDesktopAutomation(std::shared_ptr<CursorDesktopDriver> driver,
                                                 asio::any_io_executor main)
    : driver_(std::move(driver))
    , main_(std::move(main)) {}

asio::awaitable<AgentCapability> CursorDesktopAutomation::preflight(AgentTargetIdentity chat) {
    auto probe = [driver = driver_, chat = std::move(chat)]() -> asio::awaitable<AgentCapability> {
        co_return driver->preflight(chat);
    };
    co_return co_await runOn(main_, std::move(probe));
}

asio::awaitable<void> CursorDesktopAutomation::deliver(AgentTargetIdentity chat, std::string text,
                                                       std::optional<Date> deadline) {
    auto delivery = [driver = driver_, chat = std::move(chat), text = std::move(text), deadline] {
        return driver->deliver(chat, text, deadline);
    };
    co_await runOn(main_, std::move(delivery));
}

asio::awaitable<AgentTargetIdentity>
CursorDesktopAutomation::createChat(CursorDesktopPreparation reservation) {
    // Set by the driver just before it presses Cursor's create control.
    const auto pressed = std::make_shared<bool>(false);
    // The generation is read on the main thread as the creation begins: a pause or stop since
    // then holds the press.
    auto creation = [driver = driver_, reservation = std::move(reservation), pressed] {
        return driver->createChat(reservation, driver->suspensionGeneration(), pressed);
    };
    std::string reason;
    try {
        AgentTargetIdentity created = co_await runOn(main_, std::move(creation));
        co_return created;
    } catch (const std::exception& error) {
        if (*pressed)
            throw;
        reason = error.what();
    }
    throw CursorDesktopCreationFailure::notPressed(reason);
}

asio::awaitable<void> CursorDesktopAutomation::refresh(CursorAccount account,
                                                       CursorUsageQualification qualification, bool manual) {
    auto refreshing = [driver = driver_, account = std::move(account),
                       qualification = std::move(qualification),
                       manual] { return driver->refreshIncludedUsage(account, qualification, manual); };
    co_await runOn(main_, std::move(refreshing));
}

asio::awaitable<WorkAllowance> CursorDesktopAutomation::read(CursorAccount account, AgentTargetIdentity chat,
                                                             CursorUsageQualification qualification) {
    auto reading = [driver = driver_, account = std::move(account), chat = std::move(chat),
                    qualification = std::move(qualification)]() -> asio::awaitable<WorkAllowance> {
        co_return driver->readIncludedUsage(account, chat, qualification);
    };
    co_return co_await runOn(main_, std::move(reading));
}

} // namespace corvane
