/*
 * Restarts the one running Codex app in local-daemon mode and watches for its control socket.
 * connect() does all its checks before it creates an Attempt, so a refusal up to that point leaves
 * no receipt; after it, restart() stamps a time and rewrites the receipt as each step completes.
 * Both long waits go through waitUntil(), which asks the caller's recheck between polls, so a
 * throw from there ends the run at the next poll. The order is fixed: the old process must be gone
 * before the reopen, and the reopened bundle must be confirmed before the socket counts.
 */
#include "app/automation/CodexDesktopConnection.hpp"

#include "domain/codex/CodexDesktopContract.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/DataFault.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/AppBundleInfo.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"
#include "storage/codex/CodexNativeQueue.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <system_error>
#include <utility>

namespace corvane {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The receipt of one attempt as it stands, and its file.
class CodexDesktopConnection::Attempt {
public:
    // Takes over the path and the receipt; connect() makes the first record() itself, outside its
    // try block.
    Attempt(fs::path path, Receipt receipt)
        : file_(std::move(path))
        , receipt_(std::move(receipt)) {}

    Receipt& receipt() { return receipt_; }
    void record() const { file_.write(receipt_); }

    // Records the failure that ended the attempt. A failing write is left unsaid: the failure
    // that ended the attempt is the one the caller hears of.
    void recordFailure(const std::exception_ptr& failure) noexcept {
        // An exception_ptr gives no access to its exception, so it is thrown again here to reach
        // what(). Something not derived from std::exception still leaves a text in the receipt.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            receipt_.issue = error.what();
        } catch (...) {
            receipt_.issue = "Unknown failure";
        }
        // The whole receipt is written, with the times stamped so far. An issue beside exitedAt
        // but without openedAt therefore means that the attempt ended between the quit and the
        // confirmed reopen.
        try {
            record();
        } catch (...) {
        }
    }

private:
    OwnedSnapshotFile<Receipt> file_;
    Receipt receipt_;
};

CodexDesktopConnection::CodexDesktopConnection(Services services)
    : services_(std::move(services)) {
    // Filled in once here so that waitUntil() can call sleep without testing it. The timer uses
    // the executor of the coroutine that awaits it.
    if (!services_.sleep) {
        services_.sleep = [](std::chrono::milliseconds delay) -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, delay);
            co_await timer.async_wait(asio::use_awaitable);
        };
    }
}

fs::path CodexDesktopConnection::controlSocket() const {
    return services_.desktop.codexHome / "app-server-control" / "app-server-control.sock";
}

// Both homes are compared in canonical form, so the default home reached through a link is
// accepted. The result always has a bundle, which connect() and restart() dereference without
// testing again.
platform::RunningApplication CodexDesktopConnection::verifiedCodex(const std::string& home,
                                                                   const std::string& executable) const {
    const CodexDesktop& desktop = services_.desktop;
    if (platform::canonicalPath(home) != platform::canonicalPath(desktop.codexHome.string()))
        throw Refusal::unavailable(std::string(
            platformText("Connect additional Codex profiles through their existing desktop service")));
    const std::vector<platform::RunningApplication> running = desktop.running();
    // The order of these tests matters: front() needs a list that is not empty, and the last two
    // tests dereference the bundle. Two running instances are refused like none, since neither can
    // be chosen for the caller.
    if (running.size() != 1 || !running.front().bundle ||
        !CodexDesktopContract::supportsApp(AppBundleInfo::shortVersion(*running.front().bundle)) ||
        !CodexDesktop::holdsExecutable(*running.front().bundle, executable))
        throw Refusal::unavailable(
            std::string(platformText("Open the supported Codex Desktop app before connecting")));
    return running.front();
}

bool CodexDesktopConnection::codexQueueEmpty() const {
    return CodexNativeQueue(services_.desktop.codexHome).isEmpty();
}

void CodexDesktopConnection::requireQuietDesktop() const {
    const CodexDesktop& desktop = services_.desktop;
    const std::optional<double> idle = desktop.idleSeconds();
    // An idle time that could not be read counts as a busy user. The native queue is looked at
    // last, only once the session and the idle time have passed.
    if (!desktop.interactive() || !idle || *idle < CodexDesktop::minimumIdleSeconds || !codexQueueEmpty())
        throw Refusal::unavailable(
            "Codex connection waits for the owning desktop, idle input and an empty native message queue");
}

// The condition is asked before the first pause, so one that already holds returns at once without
// a recheck. With quitSeconds of 12 and a pause of 150 ms there are at most about 80 polls, fewer
// when recheck takes time itself.
asio::awaitable<bool> CodexDesktopConnection::waitUntil(const std::function<bool()>& done, double seconds,
                                                        const Recheck& recheck) const {
    const double deadline = services_.clock->continuous() + seconds;
    while (!done() && services_.clock->continuous() < deadline) {
        co_await services_.sleep(pollInterval);
        co_await recheck();
    }
    // Asked once more because the condition may have come true during the last pause, after which
    // the deadline ends the loop without another look.
    co_return done();
}

// The quiet desktop is checked after recheck, not before, because recheck may suspend and the user
// may have come back meanwhile. The strings are moved into the receipt only after verifiedCodex()
// has read them.
asio::awaitable<void> CodexDesktopConnection::connect(std::string home, std::string executable,
                                                      Recheck recheck) const {
    const platform::RunningApplication codex = verifiedCodex(home, executable);
    co_await recheck();
    requireQuietDesktop();

    Attempt attempt(receiptPath(), Receipt{.home = std::move(home),
                                           .bundle = codex.bundle->string(),
                                           .executable = std::move(executable),
                                           .requestedAt = services_.clock->now()});
    // This first write comes before the quit request, so if it fails, connect() ends with Codex
    // untouched.
    attempt.record();
    // From here on Codex may be touched: every failure is recorded before it is passed on.
    std::exception_ptr failure;
    try {
        co_await restart(attempt, codex, recheck);
    } catch (...) {
        failure = std::current_exception();
    }
    // The caller gets the same exception that restart() threw, whether or not the receipt could be
    // written.
    if (failure) {
        attempt.recordFailure(failure);
        std::rethrow_exception(failure);
    }
}

asio::awaitable<void> CodexDesktopConnection::restart(Attempt& attempt,
                                                      const platform::RunningApplication& codex,
                                                      const Recheck& recheck) const {
    const CodexDesktop& desktop = services_.desktop;
    const Clock& clock = *services_.clock;

    // Quit the normal way only; a Codex that takes too long is left to finish by itself.
    if (!desktop.workspace->terminate(codex.pid))
        throw Refusal::unavailable("Codex did not accept a normal Quit request");
    // When the wait runs out, exitedAt stays empty in the receipt, even if Codex finishes quitting
    // later.
    if (!co_await waitUntil([&] { return !desktop.stillRuns(codex.pid); }, quitSeconds, recheck))
        throw Refusal::unavailable("Codex is still quitting; the app was not forced closed");
    // Recorded before the next recheck, so that a stop there still shows that Codex was quit and
    // not reopened by this attempt.
    attempt.receipt().exitedAt = clock.now();
    attempt.record();
    co_await recheck();

    // Reopen the same bundle in the background, in local-daemon mode.
    if (!desktop.interactive() || !codexQueueEmpty())
        throw Refusal::unavailable(
            "Codex connection held after Quit because the desktop or native queue changed");
    // A process receives its environment at launch, so the variable can reach Codex only through a
    // new process; this is why the quit has to be complete first.
    platform::OpenConfiguration configuration{.activates = false,
                                              .createsNewInstance = false,
                                              .addsToRecentItems = false,
                                              .promptsUser = false,
                                              .environment = {{"CODEX_APP_SERVER_USE_LOCAL_DAEMON", "1"}}};
    const platform::RunningApplication opened =
        co_await desktop.workspace->openApplication(*codex.bundle, std::move(configuration));
    // Canonical paths let the same bundle pass when one side names it through a link. A result
    // without a bundle fails before it is dereferenced, and openedAt stays empty in both cases.
    if (!opened.bundle ||
        platform::canonicalPath(opened.bundle->string()) != platform::canonicalPath(codex.bundle->string()))
        throw DataFault(DataFault::invalid);
    attempt.receipt().openedAt = clock.now();
    attempt.record();

    const fs::path socket = controlSocket();
    // The error_code form keeps a file system error from ending the wait: it reads as a socket
    // that is not there yet. Only the existence of the path is tested; no connection is made.
    const auto socketExists = [&socket] {
        std::error_code error;
        return fs::exists(socket, error);
    };
    // The session is asked about again because it may have been locked or left during a wait of up
    // to 15 s.
    if (!co_await waitUntil(socketExists, socketSeconds, recheck) || !desktop.interactive())
        throw Refusal::unavailable("Codex reopened without its supported native connection; a "
                                   "runtime override may prevent local-daemon "
                                   "mode");
    attempt.receipt().socketObservedAt = clock.now();
    attempt.record();
}

} // namespace corvane
