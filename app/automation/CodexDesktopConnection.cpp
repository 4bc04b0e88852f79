#include "app/automation/CodexDesktopConnection.hpp"

#include "app/services/SystemServices.hpp"
#include "domain/core/Clock.hpp"
#include "domain/hook/HookWireError.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "networking/codex/AppBundleInfo.hpp"
#include "networking/codex/CodexDesktopContract.hpp"
#include "networking/codex/CodexNativeQueue.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/session/IdleClock.hpp"
#include "platform/workspace/Workspace.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <utility>

namespace corvane {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view codexIdentifier = "com.openai.codex";
constexpr double minimumIdleSeconds = 5;
constexpr double quitSeconds = 12;
constexpr double socketSeconds = 15;
constexpr auto pollInterval = 150ms;

[[noreturn]] void unavailable(const std::string& reason) {
    throw ContinuationFailure::unavailable(reason);
}

std::string canonicalText(const fs::path& path) {
    return platform::canonicalPath(path.string());
}

// Whether the path lies inside the folder, both compared in their canonical forms.
bool inside(const fs::path& path, const fs::path& folder) {
    return canonicalText(path).starts_with(canonicalText(folder) + "/");
}

} // namespace

CodexDesktopConnection::CodexDesktopConnection(Services services)
    : services_(std::move(services)) {
    if (!services_.sleep) {
        services_.sleep = [](std::chrono::milliseconds delay) -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, delay);
            co_await timer.async_wait(asio::use_awaitable);
        };
    }
}

fs::path CodexDesktopConnection::receiptPath() const {
    return services_.supportFolder / "codex-desktop-connection.json";
}

asio::awaitable<void> CodexDesktopConnection::connect(std::string home, std::string executable,
                                                      Recheck recheck) const {
    const auto& workspace = services_.workspace;
    const auto& session = services_.session;
    const auto& clock = services_.clock;
    const auto& sleep = services_.sleep;
    const fs::path defaultHome = services_.userHome / ".codex";
    const CodexNativeQueue nativeQueue(defaultHome);

    // Checks before anything is touched.
    if (canonicalText(home) != canonicalText(defaultHome))
        unavailable("Connect additional Codex profiles through their existing desktop service");
    const std::vector<platform::RunningApplication> running = workspace->runningApplications(codexIdentifier);
    if (running.size() != 1 || !running.front().bundle ||
        !CodexDesktopContract::supportsApp(AppBundleInfo::shortVersion(*running.front().bundle)) ||
        !inside(executable, *running.front().bundle))
        unavailable("Open the supported Codex Desktop app before connecting");
    const platform::RunningApplication codex = running.front();
    co_await recheck();
    const std::optional<double> idleSeconds = services_.idle->idleSeconds();
    if (!currentDesktopSessionReadiness(*session) || !idleSeconds || *idleSeconds < minimumIdleSeconds ||
        !nativeQueue.isEmpty())
        unavailable("Codex connection waits for the owning desktop, idle input and an empty native message queue");

    const OwnedSnapshotFile<Receipt> receiptFile(receiptPath());
    Receipt receipt{home, codex.bundle->string(), executable, clock->now(), {}, {}, {}, {}};
    receiptFile.write(receipt);

    // From here on every failure is recorded before it is passed on.
    std::exception_ptr failure;
    try {
        // Quit, the normal way only.
        if (!workspace->terminate(codex.pid))
            unavailable("Codex did not accept a normal Quit request");
        const auto hasQuit = [&] {
            const auto now = workspace->runningApplications(codexIdentifier);
            return std::none_of(now.begin(), now.end(), [&](const platform::RunningApplication& application) {
                return application.pid == codex.pid && !application.terminated;
            });
        };
        const double quitDeadline = clock->continuous() + quitSeconds;
        while (!hasQuit() && clock->continuous() < quitDeadline) {
            co_await sleep(pollInterval);
            co_await recheck();
        }
        if (!hasQuit())
            unavailable("Codex is still quitting; the app was not forced closed");
        receipt.exitedAt = clock->now();
        receiptFile.write(receipt);
        co_await recheck();

        // Reopen the same bundle in the background, in local-daemon mode.
        if (!currentDesktopSessionReadiness(*session) || !nativeQueue.isEmpty())
            unavailable("Codex connection held after Quit because the desktop or native queue changed");
        platform::OpenConfiguration configuration{.activates = false,
                                                  .createsNewInstance = false,
                                                  .addsToRecentItems = false,
                                                  .promptsUser = false,
                                                  .environment = {{"CODEX_APP_SERVER_USE_LOCAL_DAEMON", "1"}}};
        const platform::RunningApplication opened =
            co_await workspace->openApplication(*codex.bundle, std::move(configuration));
        if (!opened.bundle || canonicalText(*opened.bundle) != canonicalText(*codex.bundle))
            throw HookWireError(HookWireError::invalid);
        receipt.openedAt = clock->now();
        receiptFile.write(receipt);

        // Wait for the control socket.
        const fs::path socket = defaultHome / "app-server-control" / "app-server-control.sock";
        const auto socketExists = [&] {
            std::error_code error;
            return fs::exists(socket, error);
        };
        const double socketDeadline = clock->continuous() + socketSeconds;
        while (!socketExists() && clock->continuous() < socketDeadline) {
            co_await sleep(pollInterval);
            co_await recheck();
        }
        if (!socketExists() || !currentDesktopSessionReadiness(*session))
            unavailable("Codex reopened without its supported native connection; a runtime override may prevent "
                        "local-daemon mode");
        receipt.socketObservedAt = clock->now();
        receiptFile.write(receipt);
        co_return;
    } catch (const std::exception& error) {
        receipt.issue = error.what();
        failure = std::current_exception();
    }
    try {
        receiptFile.write(receipt);
    } catch (const std::exception&) {
        // The failure that ended the attempt is the one that counts.
    }
    std::rethrow_exception(failure);
}

} // namespace corvane
