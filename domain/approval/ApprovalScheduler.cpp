/*
 * Turns events into changes of the live prompts and into effects for the owner. A hook request
 * arrives as its own event and either starts counting down or is declined at once, while screen
 * prompts come in and go out through scans. A tick whose deadline has passed moves a prompt from
 * counting to approving, and ApprovalFinished then ends it, hands it to the user or opens a
 * confirm window. Pause, sleep, mute and cancel cut across this path. Leases, quiet surfaces and
 * suppressions stop a scan from taking up a request that a hook or the user already dealt with.
 * Prompts leave live_ before their closing entry is recorded, so a late report about them finds
 * nothing.
 */
#include "domain/approval/ApprovalScheduler.hpp"

#include "domain/approval/ActivityEntry.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/text/NumberText.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view handledByHook = "Handled by permission hook";
constexpr std::string_view sessionMuted = "Session muted";
constexpr std::string_view tooManyPrompts = "Too many prompts at once";
constexpr std::string_view tooLargeToRead = "Too large for Corvane to read (over 1 MiB)";
constexpr std::string_view tooLargeEncoded = "Too large for Corvane to read (over 1 MiB once encoded)";
constexpr std::string_view unreadable = "Not readable by Corvane";
constexpr std::string_view wentToSleep = platformText("The Mac went to sleep");
constexpr std::string_view countdownPastDeadline = "The countdown would end after the hook's deadline";
constexpr std::string_view deadlinePassed = "The hook's deadline passed";
constexpr std::string_view answerTooLate = "The hook's deadline passed before the answer was delivered";

bool isHook(const AgentPrompt& prompt) {
    return prompt.channel == Channel::hook;
}

const promptPhase::Approving* approving(const LivePrompt& live) {
    return std::get_if<promptPhase::Approving>(&live.phase);
}

bool isApprovingInFlight(const LivePrompt& live) {
    const auto* attempt = approving(live);
    return attempt != nullptr && attempt->inFlight;
}

// Counting down, or waiting to see whether a sent answer took: what a pause or sleep holds.
bool isCountable(const LivePrompt& live) {
    const auto* attempt = approving(live);
    return std::holds_alternative<promptPhase::Counting>(live.phase) ||
           (attempt != nullptr && !attempt->inFlight);
}

// Compares the whole reason, so a prompt held as NeedsYou never matches Paused or Suspended. That
// is why ending a pause or a sleep cannot start a countdown on a prompt that waits for the user.
bool isHeldFor(const LivePrompt& live, const HoldReason& reason) {
    const auto* held = std::get_if<promptPhase::Held>(&live.phase);
    return held != nullptr && held->reason == reason;
}

// Copies the text, so callers may pass a view of a temporary string.
ActivityEntry::Outcome leftForYou(std::string_view reason) {
    return outcome::LeftForYou{std::string(reason)};
}

// The user's mark is set once by ApproveNow and stays on the prompt through later tries, so an
// answer that took on a retry is still credited to the user.
ActivityEntry::Outcome approvedOutcome(const LivePrompt& live) {
    if (live.approvedByUser)
        return outcome::ApprovedByYou{};
    return outcome::Approved{};
}

// Whether an answer given at `answer` could reach the hook only after its deadline `answerBy`.
bool tooLate(ClockReading answer, const std::optional<ClockReading>& answerBy) {
    // A prompt without a deadline is never too late. With a deadline at 10.0 s, an answer at 9.6 s
    // counts as too late because 9.6 + 0.5 passes it, while one at 9.4 s reaches only 9.9 and is
    // in time.
    return answerBy && answerBy->reachedBy(answer.advanced(ApprovalScheduler::answerAllowance));
}

std::string stillShowingText(int attempts) {
    return "Still showing after " + text::decimal(attempts) + " tries";
}

} // namespace

// The overload of on() is chosen by the event's type, so a new kind of event does not compile
// until it has a handler.
ApprovalScheduler::Effects ApprovalScheduler::handle(const SchedulerEvent& event, ClockReading now) {
    return std::visit([&](const auto& payload) { return on(payload, now); }, event);
}

// Returns copies, and the handlers rely on that: they walk this list while erasing from live_ or
// changing it. The sort also gives effects, and with them entry ids, an order that does not depend
// on the hash map.
std::vector<LivePrompt> ApprovalScheduler::prompts() const {
    std::vector<LivePrompt> ordered;
    ordered.reserve(live_.size());
    for (const auto& entry : live_)
        ordered.push_back(entry.second);
    std::ranges::sort(ordered, [](const LivePrompt& a, const LivePrompt& b) {
        // Only the continuous clock orders prompts, so a step of the wall clock cannot reorder
        // them. Prompts first seen in the same scan share the instant and fall back to their ids.
        if (a.firstSeen.continuous != b.firstSeen.continuous)
            return a.firstSeen.continuous < b.firstSeen.continuous;
        return a.id().rawValue < b.id().rawValue;
    });
    return ordered;
}

// Takes the minimum of the pause's end and every prompt's due instant. The result may lie in the
// past, which means a tick is due already.
std::optional<double> ApprovalScheduler::nextTickDue(ClockReading now) const {
    std::optional<double> earliest;
    const auto consider = [&earliest](double instant) {
        if (!earliest || instant < *earliest)
            earliest = instant;
    };
    // Carries the wall-clock distance over to the continuous clock: with 60 s left until the
    // chosen date and the continuous clock at 1000, the pause ends at 1060.
    if (const auto* until = std::get_if<pauseState::Until>(&pause_))
        consider(now.continuous + until->instant.secondsSince(now.date));
    for (const auto& [id, live] : live_) {
        if (const std::optional<ClockReading> due = tickDue(live))
            consider(due->continuous);
    }
    return earliest;
}

// ---- Rules shared by the handlers ----

SchedulerEffect ApprovalScheduler::record(const AgentPrompt& prompt, ClockReading firstSeen,
                                          ActivityEntry::Outcome outcome, ClockReading now) const {
    // Each call draws a new id from the shared source, so although the method is const, the number
    // and order of calls decide which entry gets which id.
    return schedulerEffect::Record{ActivityEntry{
        .id = ids_->next(),
        .date = now.date,
        .agent = prompt.agent,
        .channel = prompt.channel,
        .label = prompt.label,
        .summary = prompt.summary,
        .family = prompt.family,
        .outcome = std::move(outcome),
        .waited = now.secondsSince(firstSeen),
        .wholeCommand = prompt.wholeCommand,
    }};
}

SchedulerEffect ApprovalScheduler::record(const LivePrompt& live, ActivityEntry::Outcome outcome,
                                          ClockReading now) const {
    return record(live.prompt, live.firstSeen, std::move(outcome), now);
}

// The order of the checks matters. The family comes first, so that a prompt only the user may
// answer is not released by a wake or a resume. Sleep comes before pause, and the wake then passes
// the prompt on to the pause if one still runs.
PromptPhase ApprovalScheduler::initialPhase(const AgentPrompt& prompt, ClockReading now) const {
    if (!isAutoApprovable(prompt.family)) {
        return promptPhase::Held{holdReason::NeedsYou{needsYouReason::NotAutoApprovable{}}};
    }
    if (suspended_)
        return promptPhase::Held{holdReason::Suspended{}};
    if (isPaused(pause_))
        return promptPhase::Held{holdReason::Paused{}};
    return promptPhase::Counting{now.advanced(configuration_.countdown)};
}

// The first match gives the text the user reads, so a mute hides the family's reason and the
// family's reason hides a pause. The views point to constant text and stay valid after the call.
std::optional<std::string_view> ApprovalScheduler::refusal(const AgentPrompt& prompt) const {
    if (muted_.contains(prompt.surface))
        return sessionMuted;
    switch (prompt.family) {
    case PromptFamily::planExit:
        return "Leaving plan mode is yours to decide";
    case PromptFamily::folderTrust:
        return "Trusting a folder is yours to decide";
    case PromptFamily::mcpServers:
        return "Approving MCP servers is yours to decide";
    case PromptFamily::question:
        return "The agent asked you a question";
    case PromptFamily::unrecognized:
        return "Corvane does not recognise this prompt yet";
    case PromptFamily::command:
    case PromptFamily::edit:
    case PromptFamily::write:
    case PromptFamily::fetch:
    case PromptFamily::tool:
        break;
    }
    if (isPaused(pause_) || suspended_)
        return pausedReason;
    return std::nullopt;
}

// Asked before a sent answer is tried again. A first try does not need it, since holds and mutes
// take prompts out of Counting, and observe-only prompts are sorted out in the tick itself.
bool ApprovalScheduler::mayAnswer(const AgentPrompt& prompt) const {
    return !isPaused(pause_) && !suspended_ && !muted_.contains(prompt.surface) && !prompt.observeOnly;
}

// Held and observed prompts give nothing, nor does an answer in flight, which waits for its
// ApprovalFinished. Hook prompts have no confirm window: the report on their answer ends them. An
// observe-only prompt does have a due countdown, because its end is what gets recorded.
std::optional<ClockReading> ApprovalScheduler::tickDue(const LivePrompt& live) const {
    if (const auto* counting = std::get_if<promptPhase::Counting>(&live.phase))
        return counting->deadline;
    const auto* attempt = approving(live);
    if (attempt != nullptr && !attempt->inFlight && !isHook(live.prompt) && mayAnswer(live.prompt)) {
        return attempt->since.advanced(configuration_.confirmWindow);
    }
    return std::nullopt;
}

void ApprovalScheduler::startLeaseGrace(const AgentPrompt& ended, ClockReading now) {
    // Only the lease of the prompt that ended runs out. Another hook prompt on the same surface
    // may hold it now, and while that one counts its reservation must stand.
    const auto lease = leases_.find(ended.surface);
    if (lease == leases_.end() || lease->second.prompt != ended.id)
        return;
    lease->second.until = now.advanced(configuration_.leaseGrace);
}

// Only hook prompts yield effects here; a screen prompt stays live and gets its entry when it
// ends. Holding a screen prompt in its confirm window drops the count of tries, so after the
// release it counts down again and starts from the first try.
ApprovalScheduler::Effects ApprovalScheduler::holdAll(const HoldReason& reason, std::string_view text,
                                                      ClockReading now) {
    Effects effects;
    for (const LivePrompt& live : prompts()) {
        if (!isCountable(live))
            continue; // held, observed, or an approval in flight that finishes first
        if (isHook(live.prompt)) {
            live_.erase(live.id());
            startLeaseGrace(live.prompt, now);
            effects.push_back(schedulerEffect::Decline{live.prompt});
            effects.push_back(record(live, leftForYou(text), now));
        } else {
            live_.at(live.id()).phase = promptPhase::Held{reason};
        }
    }
    return effects;
}

void ApprovalScheduler::releaseHeld(const HoldReason& reason, ClockReading now) {
    for (auto& [id, live] : live_) {
        if (isHeldFor(live, reason))
            live.phase = promptPhase::Counting{now.advanced(configuration_.countdown)};
    }
}

ApprovalScheduler::Effects ApprovalScheduler::restartCountdowns(ClockReading now) {
    Effects effects;
    // One end is shared by all prompts. With a 5 s countdown at instant 100 it is 105, so a hook
    // waiting until 105.2 is declined and one waiting until 106 counts down again.
    const ClockReading end = now.advanced(configuration_.countdown);
    for (const LivePrompt& live : prompts()) {
        if (!isCountable(live))
            continue;
        if (!tooLate(end, live.answerBy)) {
            live_.at(live.id()).phase = promptPhase::Counting{end};
            continue;
        }
        // Its hook would stop waiting first: the request is left to the user, as it would be if it
        // arrived now.
        live_.erase(live.id());
        startLeaseGrace(live.prompt, now);
        // The second argument marks a decline for lack of time, as in the handler for arriving
        // hooks.
        effects.push_back(schedulerEffect::Decline{live.prompt, true});
        effects.push_back(record(live, leftForYou(countdownPastDeadline), now));
    }
    return effects;
}

void ApprovalScheduler::reholdAll(const HoldReason& from, const HoldReason& to) {
    for (auto& [id, live] : live_) {
        if (isHeldFor(live, from))
            live.phase = promptPhase::Held{to};
    }
}

// ---- Prompts arriving, answered and ending ----

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::HookArrived& event, ClockReading now) {
    const AgentPrompt& prompt = event.prompt;
    // A repeated arrival must not restart the countdown, renew the deadline or add a second entry.
    if (live_.contains(prompt.id))
        return {};

    // Looks for the same request already seen on screen. Copies are kept because the originals are
    // erased below.
    std::vector<LivePrompt> screenPrompts;
    for (const LivePrompt& live : prompts()) {
        if (!isHook(live.prompt) && live.prompt.surface == prompt.surface)
            screenPrompts.push_back(live);
    }
    // The screen's answer may already be under way; answering the hook too could answer twice.
    if (std::ranges::any_of(screenPrompts,
                            [](const LivePrompt& live) { return approving(live) != nullptr; })) {
        // No entry is recorded for the hook and the screen prompt stays as it is: that prompt's
        // own end will account for the request.
        return {schedulerEffect::Decline{prompt}};
    }

    Effects effects;
    // From here the hook stands for the request. The screen prompts end even if the hook is
    // refused below, in which case the hook adds an entry of its own.
    for (const LivePrompt& live : screenPrompts) {
        live_.erase(live.id());
        effects.push_back(record(live, leftForYou(handledByHook), now));
    }

    // With a 3 s countdown and a deadline 3.4 s away, the answer could arrive as late as 3.5 s, so
    // the request is declined now. A deadline 4 s away lets it count down.
    const ClockReading end = now.advanced(configuration_.countdown);
    const ClockReading answerBy = now.advanced(event.deadline);
    std::optional<std::string_view> reason = refusal(prompt);
    // A countdown that its hook would not wait for to its end is not started.
    const bool tooLittleTime = !reason && tooLate(end, answerBy);
    if (tooLittleTime)
        reason = countdownPastDeadline;
    if (reason) {
        // After the decline the agent asks on the surface itself. Without this mark the next scan
        // would take that question for a new prompt and count it down.
        quietSurfaces_.insert_or_assign(prompt.surface, now);
        effects.push_back(schedulerEffect::Decline{prompt, tooLittleTime});
        effects.push_back(record(prompt, now, leftForYou(*reason), now));
        return effects;
    }
    // The deadline is kept with the prompt because a restart of the countdowns has to check it
    // again.
    live_.emplace(prompt.id, LivePrompt{prompt, promptPhase::Counting{end}, now, false, answerBy});
    // A newer hook on the same surface takes the lease over. It has no end until that hook's
    // prompt ends, and startLeaseGrace compares ids so that the older prompt cannot let it expire.
    leases_.insert_or_assign(prompt.surface, Lease{prompt.id, std::nullopt});
    return effects;
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::HookEnded& event, ClockReading now) {
    const auto found = live_.find(event.id);
    if (found == live_.end() || !isHook(found->second.prompt))
        return {};
    // Moved out before the erase, which destroys the stored prompt. This also ends a prompt whose
    // answer is in flight; the ApprovalFinished that follows finds nothing and adds no second
    // entry.
    const LivePrompt ended = std::move(found->second);
    live_.erase(found);
    startLeaseGrace(ended.prompt, now);
    // A hook that stops waiting at its deadline gave up for that, not for another answer: no
    // countdown ends that late unless its tick came late.
    if (tooLate(now, ended.answerBy))
        return {record(ended, leftForYou(deadlinePassed), now)};
    return {record(ended, outcome::AnsweredElsewhere{}, now)};
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::HookUnserved& event,
                                                 ClockReading now) {
    // A prompt that is live did find a place after all.
    if (live_.contains(event.prompt.id))
        return {};
    // The arrival is dated back so that the entry shows the real wait: a request that waited 4 s
    // and is reported at 100 counts as first seen at 96.
    return {record(event.prompt, now.advanced(-event.waited), leftForYou(tooManyPrompts), now)};
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::HookOversized& event,
                                                 ClockReading now) {
    return unreadHook(event.prompt, event.encoded ? tooLargeEncoded : tooLargeToRead, now);
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::HookUnreadable& event,
                                                 ClockReading now) {
    // The joined string lives until the call returns, and the reason is copied into the entry by
    // then.
    return unreadHook(event.prompt, std::string(unreadable) + " (" + event.reason + ")", now);
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::HookReadLate& event,
                                                 ClockReading now) {
    return unreadHook(event.prompt, deadlinePassed, now);
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::HookAbandoned& event,
                                                 ClockReading now) {
    if (live_.contains(event.prompt.id))
        return {};
    return {record(event.prompt, now, outcome::AnsweredElsewhere{}, now)};
}

ApprovalScheduler::Effects ApprovalScheduler::unreadHook(const AgentPrompt& prompt, std::string_view reason,
                                                         ClockReading now) {
    if (live_.contains(prompt.id))
        return {};
    // First seen and ended at the same instant, so the entry shows a wait of zero.
    return {record(prompt, now, leftForYou(reason), now)};
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::Scanned& event, ClockReading now) {
    const ScanReport& report = event.report;
    // A lease without an end always reserves the surface. One whose grace has run out is ignored
    // even while it waits for a tick to remove it.
    const auto isReserved = [&](const Surface& surface) {
        const auto lease = leases_.find(surface);
        return lease != leases_.end() && (!lease->second.until || !lease->second.until->reachedBy(now));
    };
    for (const AgentPrompt& seen : report.visible) {
        // Skipped prompts are neither added nor refreshed. Leases, mutes and quiet marks block a
        // whole surface, while a suppression blocks one prompt id, so another prompt on that
        // surface still gets in.
        if (seen.source != report.source || muted_.contains(seen.surface) || isReserved(seen.surface) ||
            quietSurfaces_.contains(seen.surface) || suppressed_.contains(seen.id)) {
            continue;
        }
        if (const auto found = live_.find(seen.id); found != live_.end()) {
            // Only the prompt's data is renewed. Phase and first sighting stay, otherwise each
            // scan would start the countdown over.
            found->second.prompt = seen;
        } else {
            live_.emplace(seen.id, LivePrompt{seen, initialPhase(seen, now), now});
        }
    }
    // Only a complete scan can tell that a prompt has gone.
    if (!report.complete)
        return {};

    const auto isVisible = [&](const PromptID& id) {
        return std::ranges::any_of(report.visible, [&](const AgentPrompt& seen) { return seen.id == id; });
    };
    const auto showsPrompt = [&](const Surface& surface) {
        return std::ranges::any_of(report.visible,
                                   [&](const AgentPrompt& seen) { return seen.surface == surface; });
    };

    Effects effects;
    for (const LivePrompt& live : prompts()) {
        const AgentPrompt& prompt = live.prompt;
        // A missing prompt proves something only on a surface this scan covered and for the source
        // it read. Hook prompts are left out because their end is reported by events of their own.
        if (prompt.source != report.source || isHook(prompt) || !report.covered.contains(prompt.surface) ||
            isVisible(prompt.id)) {
            continue;
        }
        live_.erase(live.id());
        if (approving(live) != nullptr) {
            // The prompt went away after an answer was sent: the answer took.
            effects.push_back(record(live, approvedOutcome(live), now));
        } else if (!std::holds_alternative<promptPhase::Observed>(live.phase)) {
            // An observed prompt already got its entry when its countdown ended, so it leaves
            // without another.
            effects.push_back(record(live, outcome::AnsweredElsewhere{}, now));
        }
    }
    // The cancel is forgotten once the prompt is seen to be gone; if the same id shows up later,
    // it is treated as new.
    std::erase_if(suppressed_, [&](const auto& entry) {
        const auto& [id, suppression] = entry;
        return suppression.source == report.source && report.covered.contains(suppression.surface) &&
               !isVisible(id);
    });
    // Here the surface has to be empty of prompts, not just free of one id, because the mark was
    // set for a hook and does not know the id a scan gives the agent's own question.
    std::erase_if(quietSurfaces_, [&](const auto& entry) {
        return report.covered.contains(entry.first) && !showsPrompt(entry.first);
    });
    return effects;
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::ReviewCursorPrompt& event,
                                                 ClockReading now) {
    const auto found = live_.find(event.id);
    if (found == live_.end())
        return {};
    LivePrompt& live = found->second;
    // A counting prompt gets a full new countdown, or a hold if one applies now. An observed one
    // passes only after a scan replaced its data with data that is no longer observe-only. Held
    // and approving prompts are left alone, so a review cannot undo a failure shown to the user or
    // disturb a sent answer.
    const bool reviewable = std::holds_alternative<promptPhase::Counting>(live.phase) ||
                            std::holds_alternative<promptPhase::Observed>(live.phase);
    if (live.prompt.source != SourceID::cursorDesktop || live.prompt.channel != Channel::accessibility ||
        live.prompt.observeOnly || !reviewable) {
        return {};
    }
    live.phase = initialPhase(live.prompt, now);
    return {};
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::SourceUnavailable& event,
                                                 ClockReading now) {
    Effects effects;
    for (const LivePrompt& live : prompts()) {
        if (live.prompt.source != event.source)
            continue;
        live_.erase(live.id());
        if (isHook(live.prompt) && isApprovingInFlight(live)) {
            // Its answer has gone out, and what became of it is no longer waited for: it is
            // recorded as an answer sent is when its hook says nothing of it.
            startLeaseGrace(live.prompt, now);
            effects.push_back(record(live, approvedOutcome(live), now));
            continue;
        }
        if (isHook(live.prompt)) {
            effects.push_back(schedulerEffect::Decline{live.prompt});
            startLeaseGrace(live.prompt, now);
            // The declined hook makes the agent ask on the surface, and scans must not pick that
            // question up as a new prompt.
            quietSurfaces_.insert_or_assign(live.prompt.surface, now);
        }
        effects.push_back(record(live, leftForYou(event.reason), now));
    }
    return effects;
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::ApprovalFinished& event,
                                                 ClockReading now) {
    const auto found = live_.find(event.id);
    // Ignores a report for a prompt that ended in the meantime, and a second report for the same
    // attempt, since the phase is no longer in flight then.
    if (found == live_.end() || !isApprovingInFlight(found->second))
        return {};
    LivePrompt& live = found->second;

    if (isHook(live.prompt)) {
        // The reference points into live_, so the prompt is moved out before the erase and only
        // the moved copy is used from there on.
        const LivePrompt ended = std::move(live);
        live_.erase(found);
        startLeaseGrace(ended.prompt, now);
        // One overload per outcome without a catch-all, so a new outcome has to be given an entry
        // here before the code compiles.
        struct HookOutcome {
            const LivePrompt& live;
            ActivityEntry::Outcome operator()(const approvalOutcome::Sent&) const {
                return approvedOutcome(live);
            }
            ActivityEntry::Outcome operator()(const approvalOutcome::NotShowing&) const {
                return outcome::AnsweredElsewhere{};
            }
            ActivityEntry::Outcome operator()(const approvalOutcome::TooLate&) const {
                return leftForYou(answerTooLate);
            }
            ActivityEntry::Outcome operator()(const approvalOutcome::Withheld& withheld) const {
                return leftForYou(withheld.reason);
            }
            ActivityEntry::Outcome operator()(const approvalOutcome::Failed& failed) const {
                return outcome::Failed{failed.text};
            }
        };
        return {record(ended, std::visit(HookOutcome{ended}, event.outcome), now)};
    }

    // A failed attempt leaves the prompt to the user with why. Only a hook's road keeps an answer
    // back; a screen prompt said to have had its answer kept back still shows, and waits the same.
    std::optional<std::string> failure;
    if (const auto* failed = std::get_if<approvalOutcome::Failed>(&event.outcome))
        failure = failed->text;
    else if (const auto* withheld = std::get_if<approvalOutcome::Withheld>(&event.outcome))
        failure = withheld->reason;
    if (failure) {
        // Nothing releases this hold by itself. The prompt stays until the user approves or
        // cancels it, its surface is muted, its source fails, or a complete scan finds it gone.
        live.phase = promptPhase::Held{holdReason::NeedsYou{needsYouReason::ApprovalFailed{*failure}}};
        return {};
    }
    // Only a hook has a deadline to miss; a screen prompt said to have missed one is taken as gone.
    if (std::holds_alternative<approvalOutcome::NotShowing>(event.outcome) ||
        std::holds_alternative<approvalOutcome::TooLate>(event.outcome)) {
        const LivePrompt ended = std::move(live);
        live_.erase(found);
        return {record(ended, outcome::AnsweredElsewhere{}, now)};
    }
    // Sent. The prompt now waits for a complete scan to show it gone, or for a tick to try again.
    if (muted_.contains(live.prompt.surface)) {
        // Completes a mute that came while the answer was in flight and passed over this prompt.
        const LivePrompt ended = std::move(live);
        live_.erase(found);
        return {record(ended, leftForYou(sessionMuted), now)};
    }
    // Read before the phase is overwritten below. The pointer cannot be null, because only a
    // prompt in flight gets this far.
    const int attempt = approving(live)->attempt;
    if (suspended_) {
        live.phase = promptPhase::Held{holdReason::Suspended{}};
    } else if (isPaused(pause_)) {
        live.phase = promptPhase::Held{holdReason::Paused{}};
    } else {
        // The confirm window starts at the report, not when the attempt began, so a slow attempt
        // does not use up the time the prompt has to disappear.
        live.phase = promptPhase::Approving{.attempt = attempt, .since = now, .inFlight = false};
    }
    return {};
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::Cancel& event, ClockReading now) {
    const auto found = live_.find(event.id);
    // An answer that is under way or already sent cannot be taken back, so the cancel is ignored
    // during the confirm window too.
    if (found == live_.end() || approving(found->second) != nullptr)
        return {};
    const LivePrompt cancelled = std::move(found->second);
    live_.erase(found);
    const AgentPrompt& prompt = cancelled.prompt;
    if (isHook(prompt)) {
        startLeaseGrace(prompt, now);
        // A hook prompt quiets its whole surface, since the agent's own question will appear there
        // under an id not known yet. A screen prompt is suppressed by its id below, which leaves
        // other prompts on the surface free to count down.
        quietSurfaces_.insert_or_assign(prompt.surface, now);
        return {schedulerEffect::Decline{prompt}, record(cancelled, outcome::Cancelled{}, now)};
    }
    suppressed_.insert_or_assign(prompt.id, Suppression{prompt.source, prompt.surface, now});
    return {record(cancelled, outcome::Cancelled{}, now)};
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::ApproveNow& event, ClockReading now) {
    const auto found = live_.find(event.id);
    if (found == live_.end())
        return {};
    LivePrompt& live = found->second;
    // A prompt already being approved is excluded, so a second request from the user cannot send a
    // second answer.
    const bool waiting = std::holds_alternative<promptPhase::Counting>(live.phase) ||
                         std::holds_alternative<promptPhase::Held>(live.phase);
    if (live.prompt.observeOnly || !waiting)
        return {};
    // The user's word overrides a pause, a sleep and the family.
    live.approvedByUser = true;
    // The count starts at 1, so a prompt that was held after its last try gets the full number of
    // tries again.
    live.phase = promptPhase::Approving{.attempt = 1, .since = now, .inFlight = true};
    return {schedulerEffect::Approve{live.prompt, 1}};
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::Tick& event, ClockReading now) {
    Effects effects;
    // A timed pause ends at a date the user chose, so the wall clock tells when it has come.
    if (const auto* until = std::get_if<pauseState::Until>(&pause_);
        until != nullptr && until->instant <= now.date) {
        // Done before the loop below, so that prompts released by the end of the pause count down
        // from now. The call overwrites pause_, so `until` must not be used after it.
        effects = on(schedulerEvent::Pause{pauseState::Running{}}, now);
    }

    // With a 5 s countdown, a tick 6 s late restarts the countdowns and one 3 s late acts as
    // usual. This has to come before the loop, which would otherwise approve on deadlines that
    // passed during the stall.
    if (event.overdue > configuration_.countdown) {
        const Effects restarted = restartCountdowns(now);
        effects.insert(effects.end(), restarted.begin(), restarted.end());
    }

    // Decisions read the snapshot and changes go to the stored prompt. Nothing is erased in this
    // loop, so the lookup by id always succeeds.
    for (const LivePrompt& snapshot : prompts()) {
        const std::optional<ClockReading> due = tickDue(snapshot);
        if (!due || !due->reachedBy(now))
            continue;
        LivePrompt& live = live_.at(snapshot.id());
        if (std::holds_alternative<promptPhase::Counting>(snapshot.phase)) {
            if (live.prompt.observeOnly) {
                // The prompt stays live in this phase, so later scans find it and do not start
                // another countdown or add another entry.
                live.phase = promptPhase::Observed{};
                effects.push_back(record(live, outcome::WouldApprove{}, now));
                if (isHook(live.prompt))
                    effects.push_back(schedulerEffect::Decline{live.prompt});
            } else {
                live.phase = promptPhase::Approving{.attempt = 1, .since = now, .inFlight = true};
                effects.push_back(schedulerEffect::Approve{live.prompt, 1});
            }
        } else if (const int attempt = approving(snapshot)->attempt; attempt < configuration_.maxAttempts) {
            // The answer was sent but the prompt still shows: try again, up to the limit.
            live.phase = promptPhase::Approving{.attempt = attempt + 1, .since = now, .inFlight = true};
            // The new number goes into both the phase and the effect. With a limit of 3, tries 1
            // and 2 lead here, and the end of the third try's confirm window leads to the hold
            // below.
            effects.push_back(schedulerEffect::Approve{live.prompt, attempt + 1});
        } else {
            live.phase = promptPhase::Held{
                holdReason::NeedsYou{needsYouReason::ApprovalFailed{stillShowingText(attempt)}}};
        }
    }

    // Leases without an end belong to hook prompts that are still live and are kept.
    std::erase_if(
        leases_, [&](const auto& entry) { return entry.second.until && entry.second.until->reachedBy(now); });
    return effects;
}

// ---- Pause, sleep, mute and configuration ----

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::Pause& event, ClockReading now) {
    // Stored first, since the rest of the handler works from the new state. A pause set during
    // another one only replaces the state: prompts held already are not countable and stay as they
    // are.
    pause_ = event.state;
    if (isPaused(pause_))
        return holdAll(holdReason::Paused{}, pausedReason, now);
    if (suspended_) {
        // Still asleep: what the pause held now waits for the wake.
        reholdAll(holdReason::Paused{}, holdReason::Suspended{});
    } else {
        // Only prompts held for the pause start again; those that need the user stay held.
        releaseHeld(holdReason::Paused{}, now);
    }
    return {};
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::Suspend&, ClockReading now) {
    // Prompts already held for a pause keep that reason. If the pause ends during the sleep, the
    // handler for it moves them over to Suspended.
    suspended_ = true;
    return holdAll(holdReason::Suspended{}, wentToSleep, now);
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::Wake&, ClockReading now) {
    suspended_ = false;
    if (isPaused(pause_)) {
        // The counterpart of ending a pause during sleep: the hold changes its reason and no
        // countdown starts until the pause ends too.
        reholdAll(holdReason::Suspended{}, holdReason::Paused{});
    } else {
        releaseHeld(holdReason::Suspended{}, now);
    }
    return {};
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::Mute& event, ClockReading now) {
    // The mark outlasts this call: scans skip the surface, new hooks there are refused, and an
    // answer in flight is closed as muted when its report comes.
    muted_.insert(event.surface);
    Effects effects;
    for (const LivePrompt& live : prompts()) {
        // An approval in flight finishes first; its ApprovalFinished removes the prompt.
        if (live.prompt.surface != event.surface || isApprovingInFlight(live))
            continue;
        live_.erase(live.id());
        if (isHook(live.prompt)) {
            effects.push_back(schedulerEffect::Decline{live.prompt});
            startLeaseGrace(live.prompt, now);
        }
        effects.push_back(record(live, leftForYou(sessionMuted), now));
    }
    return effects;
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::Unmute& event, ClockReading) {
    // Nothing is restored, because muting removed the prompts. One that still shows enters with
    // the next scan as newly seen.
    muted_.erase(event.surface);
    return {};
}

ApprovalScheduler::Effects ApprovalScheduler::on(const schedulerEvent::Configure& event, ClockReading) {
    // Running countdowns keep the deadline they were given. The confirm window and the limit on
    // tries are read at each use, so they change at once, and with them possibly the instant from
    // nextTickDue.
    configuration_ = event.configuration;
    return {};
}

} // namespace corvane
