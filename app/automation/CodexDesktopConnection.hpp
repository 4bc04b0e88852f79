#pragma once

#include "app/automation/CodexDesktop.hpp"
#include "domain/core/Date.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class Clock;

// Switches the running Codex desktop app into its local-daemon mode, in which it serves its
// app-server on "app-server-control/app-server-control.sock" in the default Codex home: a normal
// quit (never forced, never while the user is busy or Codex holds queued messages), a reopen of
// the same bundle in the background with CODEX_APP_SERVER_USE_LOCAL_DAEMON=1, and a wait for the
// socket. Every attempt that passes its checks leaves a receipt saying how far it got.
//
// Runs on the main executor; its waits suspend, polling every 150 ms against the continuous clock.
// The object must outlive the connect() it runs.
class CodexDesktopConnection {
public:
    // The receipt of one attempt, "codex-desktop-connection.json" in the support folder.
    struct Receipt {
        std::string home;       // as the caller passed it
        std::string bundle;     // the running app's bundle, links kept
        std::string executable; // as the caller passed it
        Date requestedAt;
        std::optional<Date> exitedAt{};
        std::optional<Date> openedAt{};
        std::optional<Date> socketObservedAt{};
        std::optional<std::string> issue{}; // why the attempt ended, once it was recorded

        friend bool operator==(const Receipt&, const Receipt&) = default;
    };

    // Returns while the attempt may go on; throws its reason when it must stop.
    using Recheck = std::function<boost::asio::awaitable<void>()>;
    // Waits the given time on the caller's executor; a timer unless tests give their own.
    using Sleep = std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)>;

    struct Services {
        CodexDesktop desktop;
        std::shared_ptr<const Clock> clock;
        std::filesystem::path supportFolder; // where the receipt is written
        Sleep sleep{};
    };

    static constexpr std::chrono::milliseconds pollInterval{150};
    static constexpr double quitSeconds = 12;
    static constexpr double socketSeconds = 15;

    explicit CodexDesktopConnection(Services services);

    // Connects the Codex home (only the user's own one, CodexDesktop::codexHome, can be) of the Codex desktop
    // app that holds `executable`, asking `recheck` before Codex is touched, at every poll and
    // between quit and reopen. Throws Refusal (unavailable) with the reason, the
    // failure of `recheck`, of the native queue check, of the workspace or of a receipt write, or
    // DataFault (invalid) when another bundle opened. From the first receipt on, every
    // failure is first recorded in the receipt's `issue`.
    boost::asio::awaitable<void> connect(std::string home, std::string executable, Recheck recheck) const;

    std::filesystem::path receiptPath() const {
        return services_.supportFolder / "codex-desktop-connection.json";
    }
    // The control socket that Codex serves in local-daemon mode.
    std::filesystem::path controlSocket() const;

private:
    class Attempt;

    // The one running, supported Codex that holds the executable, when the home is the default one.
    platform::RunningApplication verifiedCodex(const std::string& home, const std::string& executable) const;
    // Fails unless the user's session is interactive, the user idle and Codex's queue empty.
    void requireQuietDesktop() const;
    // Quits and reopens Codex and waits for its socket, recording each step.
    boost::asio::awaitable<void> restart(Attempt& attempt, const platform::RunningApplication& codex,
                                         const Recheck& recheck) const;
    // Polls until `done` holds or the seconds have passed, asking `recheck` after each pause;
    // gives whether `done` holds at the end.
    boost::asio::awaitable<bool> waitUntil(const std::function<bool()>& done, double seconds,
                                           const Recheck& recheck) const;
    bool codexQueueEmpty() const;

    Services services_;
};

BOOST_DESCRIBE_STRUCT(CodexDesktopConnection::Receipt, (),
                      (home, bundle, executable, requestedAt, exitedAt, openedAt, socketObservedAt, issue))

} // namespace corvane
