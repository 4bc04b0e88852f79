#pragma once

#include "engine/cursor/CursorDesktopApp.hpp"
#include "engine/cursor/CursorDesktopUsage.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <memory>

namespace corvane {

class CursorDesktopDriver;

// Cursor's desktop app and its usage page as the backend reaches them: through the desktop
// driver, which lives on the main thread. Each call moves to `main` for the driver and resumes
// its caller on the caller's executor.
class CursorDesktopAutomation final : public CursorDesktopApp, public CursorDesktopUsage {
public:
    CursorDesktopAutomation(std::shared_ptr<CursorDesktopDriver> driver, boost::asio::any_io_executor main);

    boost::asio::awaitable<AgentCapability> preflight(AgentTargetIdentity chat) override;
    boost::asio::awaitable<void> deliver(AgentTargetIdentity chat, std::string text,
                                         std::optional<Date> deadline) override;
    // A creation that fails before Cursor's create control was pressed is
    // CursorDesktopCreationFailure (notPressed) with the cause's text; after the press the driver's
    // error passes unchanged.
    boost::asio::awaitable<AgentTargetIdentity> createChat(CursorDesktopPreparation reservation) override;

    boost::asio::awaitable<void> refresh(CursorAccount account, CursorUsageQualification qualification,
                                         bool manual) override;
    boost::asio::awaitable<WorkAllowance> read(CursorAccount account, AgentTargetIdentity chat,
                                               CursorUsageQualification qualification) override;

private:
    std::shared_ptr<CursorDesktopDriver> driver_;
    boost::asio::any_io_executor main_;
};

} // namespace corvane
