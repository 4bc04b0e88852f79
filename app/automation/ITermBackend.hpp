#pragma once

#include "engine/sources/TerminalScripting.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class AppleScriptExecutor;
namespace platform {
class Workspace;
}

// iTerm2 as a TerminalScripting: whether it runs (asked of the workspace, no script), every
// session's id, name, device and screen (the listing script), and typing into one session only
// while its screen still shows what the caller expects (the guarded send script). Both scripts
// run on an AppleScriptExecutor with a 10-second deadline; a stuck executor is replaced by a new
// one at the start of the next call, so no call queues behind a hung script. Calls may overlap,
// on any threads; the executor in use is swapped atomically and nothing is held while a script
// runs.
class ITermBackend final : public TerminalScripting {
public:
    using ExecutorFactory = std::function<std::shared_ptr<AppleScriptExecutor>()>;

    ITermBackend(std::shared_ptr<platform::Workspace> workspace, ExecutorFactory makeExecutor);

    std::string terminalName() const override { return "iTerm2"; }
    bool scriptable() override;
    boost::asio::awaitable<bool> isRunning() override;
    boost::asio::awaitable<std::vector<TerminalSession>> sessions() override;
    // Types the keys' text exactly as given (bracketing a paste is the caller's business), with
    // Return after it when the keys ask for one. An empty list of fragments is refused with
    // `failed` before any script runs: with nothing to check, the screen could show anything.
    boost::asio::awaitable<bool> send(std::string sessionID, std::vector<std::string> fragments,
                                      int tailLines, KeySequence keys) override;

    // The listing script: for each session, its id, name, tty and contents separated by ASCII 31,
    // each record ended by ASCII 30.
    static const std::string& listingScript();
    // The guarded send script: "sent" when it typed, "gone" when the session is missing or its
    // last `tailLines` non-blank lines lack a fragment.
    static std::string sendScript(std::string_view sessionID, const std::vector<std::string>& fragments,
                                  int tailLines, std::string_view typed, bool newline);
    // The sessions of a listing, in its order; a record without exactly four fields is skipped.
    static std::vector<TerminalSession> parseSessions(std::string_view listing);

private:
    std::shared_ptr<AppleScriptExecutor> executor();

    std::shared_ptr<platform::Workspace> workspace_;
    ExecutorFactory makeExecutor_;
    std::atomic<std::shared_ptr<AppleScriptExecutor>> executor_;
};

} // namespace corvane
