/*
 * Polls a terminal's sessions, turns matching screen text into prompts for the approval engine and
 * types the answer keys for those it approves. run() registers the source and then repeats scan(),
 * which rebuilds showing_, the map from prompt id to session and match that approve() later looks
 * in. update(), when the answering mode changes, and stop() raise revision_ and empty that map, so
 * old prompts can no longer be answered. A scan suspended in a terminal call learns of this from
 * stillCurrent() and drops what it read.
 */
#include "engine/sources/ScreenSource.hpp"

#include "domain/approval/ScreenText.hpp"
#include "domain/crypto/Sha256.hpp"
#include "domain/text/NumberText.hpp"
#include "platform/async/CancellableTask.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view couldNotRead = "Could not read the terminal";
constexpr std::string_view answeringModeChanged = "Answering mode changed";

std::string notRunningText(const std::string& terminalName) {
    return terminalName + " is not running";
}

// The status a terminal error leaves the source in.
SourceStatus statusFor(const TerminalScriptingError& error, const std::string& terminalName) {
    switch (error.kind()) {
    case TerminalScriptingError::notPermitted:
        return sourceStatus::NeedsPermission{"Allow Corvane to control " + terminalName +
                                             " in System Settings › Privacy & Security › Automation"};
    case TerminalScriptingError::notRunning:
        return sourceStatus::Idle{notRunningText(terminalName)};
    case TerminalScriptingError::timedOut:
        return sourceStatus::Degraded{terminalName + " did not answer in time"};
    case TerminalScriptingError::failed:
        // The one kind that falls through to the error's own message; message() is empty for the
        // kinds above, so their texts are built here.
        break;
    }
    return sourceStatus::Degraded{error.message()};
}

// "Watching 3 sessions", or "Observing 3 sessions — not answering"; the word stays plural.
std::string watchingText(std::size_t sessions, bool observeOnly) {
    const std::string count = text::decimal(static_cast<std::int64_t>(sessions));
    if (observeOnly)
        return "Observing " + count + " sessions — not answering";
    return "Watching " + count + " sessions";
}

} // namespace

// run() calls shared_from_this(), which throws unless a shared_ptr already owns the object. The
// private Token steers callers here while the constructor stays public, as make_shared needs.
std::shared_ptr<ScreenSource> ScreenSource::create(const asio::any_io_executor& executor, SourceID id,
                                                   std::shared_ptr<TerminalScripting> scripting,
                                                   Matchers matchers, std::shared_ptr<ApprovalEngine> engine,
                                                   Options options, SurfaceOfSession surface) {
    return std::make_shared<ScreenSource>(Token{}, executor, std::move(id), std::move(scripting),
                                          std::move(matchers), std::move(engine), options,
                                          std::move(surface));
}

ScreenSource::ScreenSource(Token, const asio::any_io_executor& executor, SourceID id,
                           std::shared_ptr<TerminalScripting> scripting, Matchers matchers,
                           std::shared_ptr<ApprovalEngine> engine, Options options, SurfaceOfSession surface)
    : Actor(executor)
    , id_(std::move(id))
    , scripting_(std::move(scripting))
    , matchers_(std::move(matchers))
    , engine_(std::move(engine))
    , surface_(std::move(surface))
    , options_(options) {}

asio::awaitable<void> ScreenSource::update(Options options) {
    return onStrand([this, options]() -> asio::awaitable<void> {
        // Compared before options_ is overwritten; afterwards the two would be equal and no prompt
        // would be withdrawn.
        const bool modeChanged = options.observeOnly != options_.observeOnly;
        options_ = options;
        if (!modeChanged)
            co_return; // a new interval applies from the next pause
        // A scan now waiting on the terminal would otherwise go on to report with a revision from
        // before the mode change.
        ++revision_;
        showing_.clear();
        const SchedulerEvent withdrawal =
            schedulerEvent::SourceUnavailable{id_, std::string(answeringModeChanged)};
        co_await engine_->send(withdrawal);
    });
}

asio::awaitable<void> ScreenSource::stop() {
    return onStrand([this]() -> asio::awaitable<void> {
        // Set before the engine is awaited, so whatever runs on the strand during that wait
        // already finds the source off. Nothing sets it back to true.
        active_ = false;
        ++revision_;
        showing_.clear();
        co_await engine_->deactivate(id_, std::string(ApprovalEngine::sourceTurnedOff));
    });
}

asio::awaitable<void> ScreenSource::run() {
    return onStrand([this, self = shared_from_this()]() -> asio::awaitable<void> {
        // Cancellation ends the loop at its next check rather than as an error of a wait.
        co_await asio::this_coro::throw_if_cancelled(false);
        // A stop() that came before the task began leaves nothing to register.
        if (!active_ || co_await taskCancelled())
            co_return;
        // Registered before the first scan, so the engine has a responder by the time a prompt is
        // reported. The captured `self` also keeps the source alive while the loop runs.
        co_await engine_->registerResponder(self, id_);
        const SourceStatus starting = sourceStatus::Starting{};
        co_await engine_->setStatus(starting, id_, false);
        if (!scripting_->scriptable()) {
            // Without its scripting host the terminal can never be read: the source says so once
            // and keeps no timer. Without a heartbeat the watchdog does not take it for stalled.
            const SourceStatus absent = sourceStatus::Idle{notRunningText(scripting_->terminalName())};
            co_await engine_->setStatus(absent, id_, false);
            co_return;
        }
        asio::steady_timer pause(strand());
        // Only cancellation ends the loop. After stop() it keeps turning, with scan() returning at
        // once, until the task is cancelled.
        while (!co_await taskCancelled()) {
            co_await scan();
            // The interval is read after the scan, so a changed one applies from this pause.
            pause.expires_after(options_.interval);
            // as_tuple returns a cancelled wait as an error code instead of throwing, and the loop
            // condition then notices the cancellation. The pause counts from the end of the scan:
            // a scan of 1 s with an interval of 2 s starts every 3 s.
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        }
    });
}

// scan() does not move to the strand by itself, so a caller outside the loop enters through here.
asio::awaitable<void> ScreenSource::scanOnce() {
    return onStrand([this]() -> asio::awaitable<void> { co_await scan(); });
}

asio::awaitable<void> ScreenSource::scan() {
    if (!active_ || co_await taskCancelled())
        co_return;
    // Taken before the first terminal call. If it is 4 here and a mode change makes revision_ 5
    // during sessions(), the scan ends without reporting.
    const std::uint64_t revision = revision_;
    const std::string terminalName = scripting_->terminalName();

    const bool running = co_await scripting_->isRunning();
    if (!co_await stillCurrent(revision))
        co_return;

    if (!running) {
        // Every prompt it showed is gone with the terminal.
        const ScanReport empty{.source = id_, .visible = {}, .covered = showingSurfaces(), .complete = true};
        co_await engine_->report(empty);
        // Cleared after the covered surfaces were taken from it; the other way round the report
        // would cover nothing and the vanished prompts would go unmentioned.
        showing_.clear();
        const SourceStatus idle = sourceStatus::Idle{notRunningText(terminalName)};
        co_await engine_->setStatus(idle, id_, true);
        co_return;
    }

    std::vector<TerminalSession> sessions;
    // Carries the error out of the handler, because co_await is not allowed inside a catch block.
    std::optional<TerminalScriptingError> failure;
    try {
        sessions = co_await scripting_->sessions();
    } catch (const TerminalScriptingError& error) {
        failure = error;
    }
    // Comes before the failure is handled, so an error that arrives after stop() or a mode change
    // sets no status.
    if (!co_await stillCurrent(revision))
        co_return;
    if (failure) {
        // Its prompts can no longer be followed; the next scan tries again.
        showing_.clear();
        // A screen that could not be read does not show that its prompts are gone, so the source
        // is withdrawn instead of sending a scan report.
        const SchedulerEvent withdrawal = schedulerEvent::SourceUnavailable{id_, std::string(couldNotRead)};
        co_await engine_->send(withdrawal);
        co_await engine_->setStatus(statusFor(*failure, terminalName), id_, true);
        co_return;
    }

    // Starts from the surfaces of the previous scan, so that closed sessions count too. If A
    // showed a prompt and only B is open now, both are covered and nothing is visible on A, which
    // tells the engine that A's prompt is gone.
    std::unordered_set<Surface, SurfaceHash> covered = showingSurfaces();
    std::vector<AgentPrompt> visible;
    std::unordered_map<PromptID, Showing> showing;
    for (const TerminalSession& session : sessions) {
        covered.insert(surface_(session.id));
        const ScreenText screen(session.contents);
        // The order of the matchers matters: the first one that matches wins, and a session gives
        // at most one prompt per scan.
        for (const auto& matcher : matchers_) {
            auto match = matcher->match(screen);
            if (!match)
                continue;
            // Built before the match is moved into the map below, since it copies the identity,
            // summary and family from it.
            AgentPrompt found = prompt(session, *matcher, *match, terminalName);
            showing.insert_or_assign(found.id, Showing{session.id, std::move(*match)});
            visible.push_back(std::move(found));
            break;
        }
    }
    // Replaced before the report goes out, so an approval that follows from the report finds its
    // prompt here.
    showing_ = std::move(showing);
    ScanReport report{
        .source = id_, .visible = std::move(visible), .covered = std::move(covered), .complete = true};
    co_await engine_->report(std::move(report));
    const SourceStatus ready = sourceStatus::Ready{watchingText(sessions.size(), options_.observeOnly)};
    co_await engine_->setStatus(ready, id_, true);
}

asio::awaitable<ApprovalOutcome> ScreenSource::approve(const AgentPrompt& prompt, int) {
    return onStrand([this, id = prompt.id]() -> asio::awaitable<ApprovalOutcome> {
        const auto found = showing_.find(id);
        // An unknown id covers prompts that left the screen as well as those withdrawn by update()
        // or stop().
        if (!active_ || options_.observeOnly || co_await taskCancelled() || found == showing_.end()) {
            co_return approvalOutcome::NotShowing{};
        }
        // The entry stays: the next scan tells whether the prompt went away.
        const Showing target = found->second;
        std::optional<SourceStatus> failure;
        try {
            // Works on a copy of the entry, since showing_ may be replaced during the call. The
            // markers are checked again as the keys are typed, so a prompt that went away since
            // the scan gives false and NotShowing.
            const bool typed = co_await scripting_->send(target.session, target.match.confirmMarkers,
                                                         target.match.confirmTailLines, target.match.keys);
            if (typed)
                co_return approvalOutcome::Sent{};
            co_return approvalOutcome::NotShowing{};
        } catch (const TerminalScriptingError& error) {
            failure = statusFor(error, scripting_->terminalName());
        }
        // Passes false, as the statuses set outside a scan do; those set by a scan pass true.
        co_await engine_->setStatus(*failure, id_, false);
        co_return approvalOutcome::Failed{description(*failure)};
    });
}

// On false the scan must return without touching showing_ or the engine, whose state may already
// belong to a newer mode.
asio::awaitable<bool> ScreenSource::stillCurrent(std::uint64_t revision) {
    co_return active_&& revision == revision_ && !co_await taskCancelled();
}

std::unordered_set<Surface, SurfaceHash> ScreenSource::showingSurfaces() const {
    std::unordered_set<Surface, SurfaceHash> surfaces;
    for (const auto& [id, showing] : showing_)
        surfaces.insert(surface_(showing.session));
    return surfaces;
}

// In iTerm2 a session titled "build" is labelled "iTerm2 · build", an untitled one "iTerm2 ·
// session". The prompt keeps the observeOnly value of its scan, which is why a mode change has to
// withdraw it.
AgentPrompt ScreenSource::prompt(const TerminalSession& session, const ScreenPromptMatcher& matcher,
                                 const ScreenMatch& match, const std::string& terminalName) const {
    // The session is part of the id, so the same prompt text in two sessions gives two prompts;
    // only the match's identity is hashed, so the same prompt keeps its id from scan to scan.
    return AgentPrompt{
        .id = PromptID{id_.rawValue + "|" + session.id + "|" + shortDigest(match.identity)},
        .source = id_,
        .agent = matcher.agent(),
        .channel = Channel::screen,
        .surface = surface_(session.id),
        .label = terminalName + " · " + (session.name.empty() ? std::string("session") : session.name),
        .summary = match.summary,
        .family = match.family,
        .observeOnly = options_.observeOnly,
    };
}

} // namespace corvane
