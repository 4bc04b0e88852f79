#pragma once

#include "domain/approval/LivePrompt.hpp"
#include "domain/approval/PauseState.hpp"
#include "domain/approval/SchedulerConfiguration.hpp"
#include "domain/approval/SchedulerEffect.hpp"
#include "domain/approval/SchedulerEvent.hpp"
#include "domain/core/ClockReading.hpp"
#include "domain/core/IdSource.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane {

// The state machine at the heart of prompt answering. Its owner feeds it every event with the
// current instant and carries out the returned effects in order: for every approve it later
// reports exactly one ApprovalFinished; for a decline it gives the waiting hook no decision; for a
// record it publishes the activity entry. The instant is read from both clocks: countdowns,
// confirm windows, reservations and what a prompt waited are measured on the continuous clock,
// so that a step of the wall clock moves none of them; the wall clock dates the activity entries
// and ends a timed pause, whose end is a date the user chose.
//
// A plain value: it reads no clock, does no input or output and starts no work. The same events
// at the same instants give the same state and effects, the ids of activity entries included when
// they come from the same id source. Hook prompts are never held, nor counted down past the
// deadline their hook waits to: wherever a hold would apply, or the countdown would end too late,
// they are declined, so the agent asks the user itself; only screen and desktop prompts wait.
class ApprovalScheduler {
public:
    using Effects = std::vector<SchedulerEffect>;

    // How long before its hook's deadline a hook prompt's countdown must end, in seconds: the tick
    // that ends it may come a quarter of a second late, and the answer must still reach the hook,
    // whose own wait began a moment before the deadline the scheduler is told. A countdown that
    // would end later is not started (or started again): the request is left to the user.
    static constexpr double answerAllowance = 0.5;

    // The reason a prompt is left to the user for automation being paused.
    static constexpr std::string_view pausedReason = "Paused";

    // Activity entries take their ids from `ids`, which copies of the scheduler share.
    ApprovalScheduler(SchedulerConfiguration configuration, std::shared_ptr<IdSource> ids)
        : configuration_(configuration)
        , ids_(std::move(ids)) {}

    // Handles one event. An event about a prompt that is not live, or that does not apply to the
    // prompt's phase, changes nothing and returns no effects.
    Effects handle(const SchedulerEvent& event, ClockReading now);

    // Every live prompt, in the scheduler's order: first seen first, then by id text.
    std::vector<LivePrompt> prompts() const;

    // The earliest instant from which a tick changes what the scheduler holds, as a reading of
    // the continuous clock: a countdown's deadline, the end of the confirm window of a sent answer
    // that may be tried again, or the end of a timed pause. That end is a wall-clock date, placed
    // on the continuous clock as the wall clock reads `now`; a step of the wall clock moves it,
    // so its owner reads the clocks again now and then while it waits for one. Nothing when no
    // tick would change anything before another event arrives; its owner may then leave the
    // clock still. A tick also forgets reservations whose grace ended, but every scan already
    // ignores those, so they make no tick due.
    std::optional<double> nextTickDue(ClockReading now) const;

    const SchedulerConfiguration& configuration() const { return configuration_; }
    const PauseState& pause() const { return pause_; }
    const std::unordered_set<Surface, SurfaceHash>& muted() const { return muted_; }

private:
    // A screen or desktop prompt the user cancelled; scans ignore it while it keeps showing.
    struct Suppression {
        SourceID source;
        Surface surface;
        ClockReading since;
    };

    // A surface reserved for a hook prompt, so that a screen source does not answer the same
    // request a second time. `until` is set once that hook prompt ended.
    struct Lease {
        PromptID prompt;
        std::optional<ClockReading> until;
    };

    Effects on(const schedulerEvent::ReviewCursorPrompt& event, ClockReading now);
    Effects on(const schedulerEvent::Scanned& event, ClockReading now);
    Effects on(const schedulerEvent::HookArrived& event, ClockReading now);
    Effects on(const schedulerEvent::HookEnded& event, ClockReading now);
    Effects on(const schedulerEvent::HookUnserved& event, ClockReading now);
    Effects on(const schedulerEvent::HookOversized& event, ClockReading now);
    Effects on(const schedulerEvent::HookUnreadable& event, ClockReading now);
    Effects on(const schedulerEvent::HookReadLate& event, ClockReading now);
    Effects on(const schedulerEvent::HookAbandoned& event, ClockReading now);
    Effects on(const schedulerEvent::SourceUnavailable& event, ClockReading now);
    Effects on(const schedulerEvent::ApprovalFinished& event, ClockReading now);
    Effects on(const schedulerEvent::Cancel& event, ClockReading now);
    Effects on(const schedulerEvent::ApproveNow& event, ClockReading now);
    Effects on(const schedulerEvent::Pause& event, ClockReading now);
    Effects on(const schedulerEvent::Mute& event, ClockReading now);
    Effects on(const schedulerEvent::Unmute& event, ClockReading now);
    Effects on(const schedulerEvent::Configure& event, ClockReading now);
    Effects on(const schedulerEvent::Suspend& event, ClockReading now);
    Effects on(const schedulerEvent::Wake& event, ClockReading now);
    Effects on(const schedulerEvent::Tick& event, ClockReading now);

    // The activity entry of a prompt that ends now with `outcome`, under a new id.
    // The record of a hook request that was never read into a prompt of its own (too large, or
    // not readable), left to the user for the reason given; nothing when it is live after all.
    Effects unreadHook(const AgentPrompt& prompt, std::string_view reason, ClockReading now);
    SchedulerEffect record(const AgentPrompt& prompt, ClockReading firstSeen, ActivityEntry::Outcome outcome,
                           ClockReading now) const;
    SchedulerEffect record(const LivePrompt& live, ActivityEntry::Outcome outcome, ClockReading now) const;
    // The phase a screen or desktop prompt starts in.
    PromptPhase initialPhase(const AgentPrompt& prompt, ClockReading now) const;
    // Why a new hook prompt is declined at once; nothing when it may count down.
    std::optional<std::string_view> refusal(const AgentPrompt& prompt) const;
    // True when nothing keeps a prompt from being answered: running, awake, unmuted, not
    // observe-only.
    bool mayAnswer(const AgentPrompt& prompt) const;
    // The instant from which a tick acts on the prompt: its countdown's deadline, or the end of
    // the confirm window when its answer was sent and it may be answered again.
    std::optional<ClockReading> tickDue(const LivePrompt& live) const;
    // A hook prompt ended: the lease it holds on its surface runs out after the grace period.
    void startLeaseGrace(const AgentPrompt& ended, ClockReading now);
    // Holds every countable prompt; hook prompts are declined and recorded with `text` instead.
    Effects holdAll(const HoldReason& reason, std::string_view text, ClockReading now);
    // Gives every prompt held for exactly `reason` a fresh countdown.
    void releaseHeld(const HoldReason& reason, ClockReading now);
    // Gives every countable prompt a fresh countdown: after a stall of the program, what it
    // showed counting down was frozen, and no one could have cancelled it. A hook prompt whose
    // hook would stop waiting before the fresh countdown ended is declined and recorded instead.
    Effects restartCountdowns(ClockReading now);
    // Moves every prompt held for `from` to `to`.
    void reholdAll(const HoldReason& from, const HoldReason& to);

    SchedulerConfiguration configuration_;
    std::shared_ptr<IdSource> ids_;
    PauseState pause_ = pauseState::Running{};
    std::unordered_set<Surface, SurfaceHash> muted_;
    bool suspended_ = false;
    std::unordered_map<PromptID, LivePrompt> live_;
    std::unordered_map<PromptID, Suppression> suppressed_;
    // Surfaces where a hook prompt was declined on arrival, cancelled or ended with its source:
    // scans ignore them until a complete scan finds them empty.
    std::unordered_map<Surface, ClockReading, SurfaceHash> quietSurfaces_;
    std::unordered_map<Surface, Lease, SurfaceHash> leases_;
};

} // namespace corvane
