#pragma once

#include "engine/cursor/CursorCLITool.hpp"
#include "storage/cursor/CursorInstallation.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <stop_token>

namespace corvane {

// The installation's own agent tool, run on the thread pool (never on the backend's strand).
class CursorInstalledCLITool final : public CursorCLITool {
public:
    // `stop` ends the tool's programs once the backend shuts down.
    CursorInstalledCLITool(CursorInstallation installation, boost::asio::any_io_executor pool,
                           std::stop_token stop);

    boost::asio::awaitable<CursorAccount> account() override;
    std::optional<std::string> unavailability() const override;
    // Refusal (unavailable) when the tool is signed in to another account by now.
    boost::asio::awaitable<std::string> createChat(CursorAccount account, std::string workspace) override;

private:
    CursorInstallation installation_;
    boost::asio::any_io_executor pool_;
    std::stop_token stop_;
};

} // namespace corvane
