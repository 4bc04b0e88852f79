#pragma once

#include "domain/approval/ScreenMatch.hpp"
#include "domain/approval/ScreenPromptMatcher.hpp"
#include "domain/approval/Surface.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "engine/approval/PromptResponder.hpp"
#include "engine/sources/TerminalScripting.hpp"
#include "platform/async/Actor.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

// Finds permission prompts that show only on a terminal's screen: it reads every session of the
// terminal, runs its text through the matchers, reports what it saw to the approval engine, and
// answers a prompt by typing the matched keys when the engine approves it.
//
// An actor. The runtime runs its loop in a task of its own and cancels that task to end it; every
// terminal call is followed by a check that the source is still active, that nothing invalidated
// the scan meanwhile (the revision) and that the task was not cancelled, so a stale scan never
// overwrites newer state. A stopped source stays stopped; the runtime builds a new one.
class ScreenSource final : public Actor,
                           public PromptResponder,
                           public std::enable_shared_from_this<ScreenSource> {
    struct Token {};

public:
    struct Options {
        std::chrono::steady_clock::duration interval{}; // the pause between two scans
        bool observeOnly = false;                       // report prompts but never answer them
        friend bool operator==(const Options&, const Options&) = default;
    };

    // The surface of a session, by the session's id.
    using SurfaceOfSession = std::function<Surface(const std::string& sessionID)>;
    using Matchers = std::vector<std::shared_ptr<const ScreenPromptMatcher>>;

    static std::shared_ptr<ScreenSource> create(const asio::any_io_executor& executor, SourceID id,
                                                std::shared_ptr<TerminalScripting> scripting,
                                                Matchers matchers, std::shared_ptr<ApprovalEngine> engine,
                                                Options options, SurfaceOfSession surface);

    ScreenSource(Token, const asio::any_io_executor& executor, SourceID id,
                 std::shared_ptr<TerminalScripting> scripting, Matchers matchers,
                 std::shared_ptr<ApprovalEngine> engine, Options options, SurfaceOfSession surface);

    // Replaces the options. A change of observeOnly withdraws the source's prompts with "Answering
    // mode changed"; the next scan reports them again.
    asio::awaitable<void> update(Options options);
    // Ends the source for good and deactivates it in the engine with "Source turned off".
    asio::awaitable<void> stop();
    // Registers with the engine, then scans every interval until its task is cancelled; a terminal
    // that cannot be scripted on this machine is reported not running once and never scanned.
    asio::awaitable<void> run();
    // One scan.
    asio::awaitable<void> scanOnce();
    // Types the keys of a prompt the last scan showed.
    asio::awaitable<ApprovalOutcome> approve(const AgentPrompt& prompt, int attempt) override;

private:
    // A prompt seen in the last scan, with what it takes to answer it.
    struct Showing {
        std::string session;
        ScreenMatch match;
    };

    asio::awaitable<void> scan();
    // Whether an awaited terminal call came back to a source it may still act for.
    asio::awaitable<bool> stillCurrent(std::uint64_t revision);
    std::unordered_set<Surface, SurfaceHash> showingSurfaces() const;
    AgentPrompt prompt(const TerminalSession& session, const ScreenPromptMatcher& matcher,
                       const ScreenMatch& match, const std::string& terminalName) const;

    const SourceID id_;
    const std::shared_ptr<TerminalScripting> scripting_;
    const Matchers matchers_;
    const std::shared_ptr<ApprovalEngine> engine_;
    const SurfaceOfSession surface_;
    Options options_;
    std::unordered_map<PromptID, Showing> showing_;
    bool active_ = true;
    std::uint64_t revision_ = 0;
};

} // namespace corvane
