#pragma once

#include "domain/approval/ActivityEntry.hpp"
#include "domain/approval/ApprovalScheduler.hpp"
#include "domain/core/Clock.hpp"
#include "domain/hook/HookDecision.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/approval/EngineSnapshot.hpp"
#include "engine/approval/PromptResponder.hpp"
#include "engine/approval/SourceHealth.hpp"
#include "platform/async/Actor.hpp"
#include "platform/async/AsyncStream.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace corvane {

// Connects the approval scheduler to the running system. Every event goes to the scheduler with
// the current time, and the effects it returns are carried out in order: an approve allows the
// waiting hook request or asks the source's responder to answer, a decline gives the waiting hook
// request no decision, a record goes out on the activity stream. The engine adds no policy of its
// own; it only decides how each effect is carried out, and which hook requests get no decision at
// once without reaching the scheduler.
//
// An actor: every operation runs on the engine's strand. It also publishes two streams: snapshots
// of its state (each subscriber sees only the newest one it has not read) and every finished
// activity entry. Create it with create(); its clock holds it weakly.
//
// The clock's ticks fall every interval from its start, but it runs only those that have
// something to do: after every event it waits for the first tick at or after the instant the
// scheduler next has something due, and with nothing due it does not wake at all. A countdown
// therefore ends on the same tick as with a clock that runs every tick, and an idle engine
// sleeps. Every event reaches the scheduler with both the wall clock, for the dates it stamps,
// and the continuous clock, on which it measures countdowns and waits, so a step of the wall
// clock moves no countdown. A tick that comes later than planned tells the scheduler by how much:
// a program stopped for longer than a countdown has its countdowns start again, not end at once.
class ApprovalEngine final : public Actor, public std::enable_shared_from_this<ApprovalEngine> {
    struct Token {};

public:
    // The reason a source gives when the user or the runtime switches it off.
    static constexpr std::string_view sourceTurnedOff = "Source turned off";

    // A new engine with its clock stopped. The facilities' clock stamps every event; their ids
    // name the approvals.
    static std::shared_ptr<ApprovalEngine> create(const asio::any_io_executor& executor,
                                                  SchedulerConfiguration configuration,
                                                  const EngineFacilities& facilities);

    ApprovalEngine(Token, const asio::any_io_executor& executor, SchedulerConfiguration configuration,
                   const EngineFacilities& facilities);
    ~ApprovalEngine();
    ApprovalEngine(const ApprovalEngine&) = delete;
    ApprovalEngine& operator=(const ApprovalEngine&) = delete;

    // The longest the clock waits while something is due: the clocks are read again at least
    // this often, so the end of a timed pause, a wall-clock date, is met at most this much late
    // after the wall clock was changed.
    static constexpr std::chrono::seconds longestTickWait{60};

    // Starts the clock unless it runs: ticks fall every `interval` (at least 1 ms) from now, on
    // the injected clock's uptime, and never overlap; only those with something due run. The
    // runtime uses 0.25 s.
    asio::awaitable<void> start(std::chrono::steady_clock::duration interval);
    // Final shutdown: stops the clock, drops every approval in flight, withdraws the prompts of
    // every source with "Corvane quit", answers every waiting hook request with no decision and
    // ends both streams.
    asio::awaitable<void> stop();
    // Stops the clock only.
    asio::awaitable<void> stopClock();
    // When the clock ticks next, on the wall clock; nothing while it is stopped or while no tick
    // has anything to do.
    asio::awaitable<std::optional<Date>> nextTick();

    // A new subscription whose first value is the current snapshot.
    asio::awaitable<AsyncStream<EngineSnapshot>> snapshots();
    asio::awaitable<EngineSnapshot> snapshot();
    // The activity stream: every finished entry, in order, buffered without bound. It has one
    // consumer: the first call takes it, later calls get a stream that has ended.
    asio::awaitable<AsyncStream<ActivityEntry>> finished();

    // Enables the source and makes `responder` answer its prompts.
    asio::awaitable<void> registerResponder(std::shared_ptr<PromptResponder> responder, SourceID source);
    // Enables the source again; its responder, if any, stays forgotten.
    asio::awaitable<void> activate(SourceID source);
    // Disables the source: its responder is dropped, its approvals in flight are abandoned, its
    // prompts are withdrawn with `reason`, its waiting hook requests get no decision, and its
    // status becomes off.
    asio::awaitable<void> deactivate(SourceID source, std::string reason);
    // Records a source's status; with `heartbeat` its heartbeat becomes now, otherwise it stays.
    asio::awaitable<void> setStatus(SourceStatus status, SourceID source, bool heartbeat);

    // One scan of a polling source; ignored while the source is disabled.
    asio::awaitable<void> report(ScanReport report);
    // One Run prompt that the Cursor desktop source wants decided afresh.
    asio::awaitable<void> reviewCursorPrompt(AgentPrompt prompt);
    // How an allow ends a hook prompt: at once, as an answer sent, for a road that makes an answer
    // of its own of the decision; or once the road has sent the answer and tells what became of
    // it (hookAnswered(), or hookEnded() when it could not be sent), or tells that it kept the
    // answer back (hookWithheld()).
    enum class AllowEnds { atOnce, whenTold };

    // Waits for the decision on a hook prompt whose hook waits `deadline` seconds from now for it.
    // A second request for a prompt id that already waits, and any request of a disabled source,
    // get no decision at once; one whose countdown would not end within the
    // deadline gets tooLittleTime at once. Cancelling the wait, even before it has begun, ends the
    // prompt as hookEnded() does.
    asio::awaitable<HookDecision> requestDecision(AgentPrompt prompt, double deadline,
                                                  AllowEnds allowEnds = AllowEnds::atOnce);
    // A hook request that was withdrawn before it could wait for its decision: it is recorded as a
    // request whose hook went away as soon as it arrived.
    asio::awaitable<void> hookWithdrawn(AgentPrompt prompt, double deadline);
    // What became of the answer to a prompt allowed with AllowEnds::whenTold: it reached the hook
    // in time (or the hook said nothing of it), or it reached the hook only after the hook's
    // deadline had passed, so that its agent asks the user. The prompt ends with that outcome.
    asio::awaitable<void> hookAnswered(PromptID id, bool inTime);
    // The road of a prompt allowed with AllowEnds::whenTold kept the allow from its hook after all,
    // for `reason` (a short sentence): its agent asks the user. The prompt ends left to the user
    // with that reason.
    asio::awaitable<void> hookWithheld(PromptID id, std::string reason);
    // The hook client of the prompt went away: the prompt ends and its request gets no decision.
    asio::awaitable<void> hookEnded(PromptID id);
    // Feeds any event to the scheduler: pause, configure, suspend, wake, cancel, approve now,
    // mute, unmute.
    asio::awaitable<void> send(SchedulerEvent event);
    // One step of the clock: a tick to the scheduler, its effects carried out, one snapshot. The
    // clock then waits for the next tick with something due, as after any tick.
    asio::awaitable<void> tick();

private:
    using ActivityStream = std::pair<AsyncStream<ActivityEntry>, AsyncStreamWriter<ActivityEntry>>;

    ApprovalEngine(const asio::any_io_executor& executor, SchedulerConfiguration configuration,
                   const EngineFacilities& facilities, ActivityStream activity);

    struct HookWaiter {
        SourceID source;
        asio::any_completion_handler<void(HookDecision)> resume;
        AllowEnds allowEnds = AllowEnds::atOnce;
    };
    struct ApprovalAttempt;
    struct Ticker;

    // The steps below run on the strand and finish without waiting.
    void feed(const SchedulerEvent& event);
    void perform(const ApprovalScheduler::Effects& effects);
    void startApproval(const AgentPrompt& prompt, int attempt);
    void finishApproval(const PromptID& id, const std::shared_ptr<ApprovalAttempt>& attempt,
                        const ApprovalOutcome& outcome);
    void endHook(const PromptID& id);
    // Whether a hook request may wait for its decision: the engine runs, its source is enabled, and
    // no request of its id waits already.
    bool admitsHookRequest(const AgentPrompt& prompt) const;
    // A hook prompt whose hook went away before it could wait: it arrives and ends at once.
    void arriveGone(const AgentPrompt& prompt, double deadline);
    bool resumeWaiter(const PromptID& id, HookDecision decision);
    void withdrawSource(const SourceID& source, const std::string& reason);
    void recordStatus(const SourceStatus& status, const SourceID& source, bool heartbeat);
    // Sets the clock's timer for the next tick that has something to do, or lets it rest.
    void planTick();
    // A tick: the one the clock planned, or one asked for.
    void clockTicked();
    void cancelClock();
    EngineSnapshot currentSnapshot() const;
    void publish();

    static asio::awaitable<void> runAttempt(std::weak_ptr<ApprovalEngine> engine,
                                            std::shared_ptr<PromptResponder> responder, AgentPrompt prompt,
                                            int attempt, std::shared_ptr<ApprovalAttempt> handle);

    const std::shared_ptr<const Clock> clock_;
    ApprovalScheduler scheduler_;
    std::unordered_map<SourceID, std::shared_ptr<PromptResponder>> responders_;
    std::unordered_set<SourceID> disabledSources_;
    std::unordered_map<PromptID, std::shared_ptr<ApprovalAttempt>> attempts_;
    std::unordered_map<PromptID, HookWaiter> hookWaiters_;
    std::unordered_map<SourceID, SourceHealth> health_;
    std::unordered_map<std::uint64_t, AsyncStreamWriter<EngineSnapshot>> observers_;
    std::uint64_t nextObserver_ = 0;
    std::unique_ptr<Ticker> ticker_;
    // Counts every setting and clearing of the clock's timer; a wake of an earlier one is stale.
    std::uint64_t tickerArming_ = 0;
    AsyncStreamWriter<ActivityEntry> activity_;
    std::optional<AsyncStream<ActivityEntry>> finished_;
    bool stopped_ = false;
};

} // namespace corvane
