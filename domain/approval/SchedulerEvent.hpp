#pragma once

#include "domain/approval/AgentPrompt.hpp"
#include "domain/approval/ApprovalOutcome.hpp"
#include "domain/approval/PauseState.hpp"
#include "domain/approval/ScanReport.hpp"
#include "domain/approval/SchedulerConfiguration.hpp"

#include <string>
#include <variant>

namespace corvane {

// What the approval scheduler is told, each time with the owner's current instant.
namespace schedulerEvent {

// The Cursor desktop source asks for a fresh decision on one of its prompts.
struct ReviewCursorPrompt {
    PromptID id;
    friend bool operator==(const ReviewCursorPrompt&, const ReviewCursorPrompt&) = default;
};

// A hook request that found no place in the hook server before its deadline, after `waited`
// seconds: its agent asked the user instead.
struct HookUnserved {
    AgentPrompt prompt;
    double waited = 0;
    friend bool operator==(const HookUnserved&, const HookUnserved&) = default;
};

// A hook request too large to be decided, sent with its texts cut or less of it: its input was
// over the hook's limit, or, `encoded`, within that limit but over the hook socket's once encoded
// as a request. It is never decided, and its agent asks the user itself.
struct HookOversized {
    AgentPrompt prompt;
    bool encoded = false;
    friend bool operator==(const HookOversized&, const HookOversized&) = default;
};

// A hook request whose input the hook could not read, for the reason given ("not JSON"): it is
// never decided, and its agent asks the user itself.
struct HookUnreadable {
    AgentPrompt prompt;
    std::string reason;
    friend bool operator==(const HookUnreadable&, const HookUnreadable&) = default;
};

// A hook request whose input its hook read whole only once the request's deadline had passed:
// it is never decided, and its agent asks the user itself.
struct HookReadLate {
    AgentPrompt prompt;
    friend bool operator==(const HookReadLate&, const HookReadLate&) = default;
};

// A hook request read only after its hook had stopped waiting for Corvane to take it up (Corvane
// was stopped, or too busy): its agent asked the user instead.
struct HookAbandoned {
    AgentPrompt prompt;
    friend bool operator==(const HookAbandoned&, const HookAbandoned&) = default;
};

// A polling source finished a scan.
struct Scanned {
    ScanReport report;
    friend bool operator==(const Scanned&, const Scanned&) = default;
};

// A hook request became a prompt (of channel hook). Its hook waits `deadline` seconds from now
// for the answer.
struct HookArrived {
    AgentPrompt prompt;
    double deadline = 0;
    friend bool operator==(const HookArrived&, const HookArrived&) = default;
};

// The hook that asked stopped waiting: its client hung up.
struct HookEnded {
    PromptID id;
    friend bool operator==(const HookEnded&, const HookEnded&) = default;
};

// A source was switched off or failed; the reason is shown with every prompt it ends.
struct SourceUnavailable {
    SourceID source;
    std::string reason;
    friend bool operator==(const SourceUnavailable&, const SourceUnavailable&) = default;
};

// The owner finished carrying out an approve effect.
struct ApprovalFinished {
    PromptID id;
    ApprovalOutcome outcome;
    friend bool operator==(const ApprovalFinished&, const ApprovalFinished&) = default;
};

// The user cancelled a prompt.
struct Cancel {
    PromptID id;
    friend bool operator==(const Cancel&, const Cancel&) = default;
};

// The user approved a prompt at once.
struct ApproveNow {
    PromptID id;
    friend bool operator==(const ApproveNow&, const ApproveNow&) = default;
};

// The user paused or resumed automation.
struct Pause {
    PauseState state;
    friend bool operator==(const Pause&, const Pause&) = default;
};

// The user muted a surface.
struct Mute {
    Surface surface;
    friend bool operator==(const Mute&, const Mute&) = default;
};

// The user unmuted a surface.
struct Unmute {
    Surface surface;
    friend bool operator==(const Unmute&, const Unmute&) = default;
};

// The settings changed.
struct Configure {
    SchedulerConfiguration configuration;
    friend bool operator==(const Configure&, const Configure&) = default;
};

// The machine is going to sleep.
struct Suspend {
    friend bool operator==(const Suspend&, const Suspend&) = default;
};

// The machine woke.
struct Wake {
    friend bool operator==(const Wake&, const Wake&) = default;
};

// The owner's clock ticked; countdowns end only on a tick. `overdue` is how many seconds after
// the tick the owner planned this one came. A tick overdue by more than a countdown means the
// program did not run meanwhile (it was stopped, or starved, or the machine slept unannounced):
// nothing it showed could be cancelled, so no countdown may end on it.
struct Tick {
    double overdue = 0;
    friend bool operator==(const Tick&, const Tick&) = default;
};

} // namespace schedulerEvent

using SchedulerEvent =
    std::variant<schedulerEvent::ReviewCursorPrompt, schedulerEvent::Scanned, schedulerEvent::HookArrived,
                 schedulerEvent::HookEnded, schedulerEvent::HookUnserved, schedulerEvent::HookOversized,
                 schedulerEvent::HookUnreadable, schedulerEvent::HookReadLate, schedulerEvent::HookAbandoned,
                 schedulerEvent::SourceUnavailable, schedulerEvent::ApprovalFinished, schedulerEvent::Cancel,
                 schedulerEvent::ApproveNow, schedulerEvent::Pause, schedulerEvent::Mute,
                 schedulerEvent::Unmute, schedulerEvent::Configure, schedulerEvent::Suspend,
                 schedulerEvent::Wake, schedulerEvent::Tick>;

} // namespace corvane
