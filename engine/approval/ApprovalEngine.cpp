#include "engine/approval/ApprovalEngine.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view nothingCanAnswer = "Nothing can answer it";
constexpr std::string_view corvaneQuit = "Corvane quit";
constexpr std::chrono::steady_clock::duration minimumTickInterval = std::chrono::milliseconds(1);

} // namespace

// One approval on a responder. Once cancelled (its source went away or the engine stopped) its
// outcome is dropped when it comes.
struct ApprovalEngine::ApprovalAttempt {
    bool cancelled = false;
};

// The running clock. Its ticks fall on origin + k·interval, in seconds of the clock's uptime; the
// timer waits for the one planned, if any. Touched only on the strand.
//
// The uptime stops while the machine sleeps, and so does the timer; the scheduler measures on the
// continuous clock, which does not. `plannedContinuous` is where the planned tick falls on that
// clock, so a tick that comes later than it, after a stall of the program or a sleep nobody
// announced, tells the scheduler by how much.
struct ApprovalEngine::Ticker {
    Ticker(const Strand& strand, double spacing, double start)
        : timer(strand)
        , interval(spacing)
        , origin(start) {}

    // The first tick after `now` that is not before `instant`.
    double firstTick(double now, double instant) const {
        const double tick = origin + std::ceil((std::max(now, instant) - origin) / interval) * interval;
        return tick > now ? tick : tick + interval;
    }

    asio::steady_timer timer;
    double interval;
    double origin;
    std::optional<double> planned; // the tick the timer waits for
    double plannedContinuous = 0;  // the planned tick on the continuous clock
};

std::shared_ptr<ApprovalEngine> ApprovalEngine::create(const asio::any_io_executor& executor,
                                                       SchedulerConfiguration configuration,
                                                       const EngineFacilities& facilities) {
    return std::make_shared<ApprovalEngine>(Token{}, executor, configuration, facilities);
}

ApprovalEngine::ApprovalEngine(Token, const asio::any_io_executor& executor,
                               SchedulerConfiguration configuration, const EngineFacilities& facilities)
    : ApprovalEngine(executor, configuration, facilities,
                     makeAsyncStream<ActivityEntry>(StreamBuffering::unbounded)) {}

ApprovalEngine::ApprovalEngine(const asio::any_io_executor& executor, SchedulerConfiguration configuration,
                               const EngineFacilities& facilities, ActivityStream activity)
    : Actor(executor)
    , clock_(facilities.clock)
    , scheduler_(configuration, facilities.ids)
    , activity_(std::move(activity.second))
    , finished_(std::move(activity.first)) {}

// The clock's timer goes with the engine; its pending wake holds the engine weakly and finds it
// gone.
ApprovalEngine::~ApprovalEngine() = default;

// ---- Operations ----

asio::awaitable<void> ApprovalEngine::start(std::chrono::steady_clock::duration interval) {
    return onStrand([this, interval]() -> asio::awaitable<void> {
        if (ticker_ || stopped_)
            co_return;
        // The ticks need some distance between them to fall on.
        const std::chrono::duration<double> spacing = std::max(interval, minimumTickInterval);
        ticker_ = std::make_unique<Ticker>(strand(), spacing.count(), clock_->uptime());
        planTick();
    });
}

asio::awaitable<void> ApprovalEngine::stop() {
    return onStrand([this]() -> asio::awaitable<void> {
        stopped_ = true;
        cancelClock();
        for (auto& [id, attempt] : attempts_)
            attempt->cancelled = true;
        attempts_.clear();

        std::unordered_set<SourceID> sources;
        for (const LivePrompt& live : scheduler_.prompts())
            sources.insert(live.prompt.source);
        for (const SourceID& source : sources)
            withdrawSource(source, std::string(corvaneQuit));

        std::vector<PromptID> waiting;
        for (const auto& [id, waiter] : hookWaiters_)
            waiting.push_back(id);
        for (const PromptID& id : waiting)
            resumeWaiter(id, HookDecision::noDecision);

        for (auto& [key, observer] : observers_)
            observer.finish();
        observers_.clear();
        activity_.finish();
        co_return;
    });
}

asio::awaitable<void> ApprovalEngine::stopClock() {
    return onStrand([this]() -> asio::awaitable<void> {
        cancelClock();
        co_return;
    });
}

asio::awaitable<std::optional<Date>> ApprovalEngine::nextTick() {
    return onStrand([this]() -> asio::awaitable<std::optional<Date>> {
        if (!ticker_ || !ticker_->planned)
            co_return std::nullopt;
        co_return clock_->now().advanced(*ticker_->planned - clock_->uptime());
    });
}

asio::awaitable<AsyncStream<EngineSnapshot>> ApprovalEngine::snapshots() {
    return onStrand([this]() -> asio::awaitable<AsyncStream<EngineSnapshot>> {
        auto [stream, writer] = makeAsyncStream<EngineSnapshot>(StreamBuffering::newest);
        writer.yield(currentSnapshot());
        // After stop() a subscriber still gets the current snapshot, then the end.
        if (!stopped_)
            observers_.emplace(nextObserver_++, std::move(writer));
        co_return std::move(stream);
    });
}

asio::awaitable<EngineSnapshot> ApprovalEngine::snapshot() {
    return onStrand([this]() -> asio::awaitable<EngineSnapshot> { co_return currentSnapshot(); });
}

asio::awaitable<AsyncStream<ActivityEntry>> ApprovalEngine::finished() {
    return onStrand([this]() -> asio::awaitable<AsyncStream<ActivityEntry>> {
        if (!finished_)
            co_return AsyncStream<ActivityEntry>();
        AsyncStream<ActivityEntry> stream = std::move(*finished_);
        finished_.reset();
        co_return stream;
    });
}

asio::awaitable<void> ApprovalEngine::registerResponder(std::shared_ptr<PromptResponder> responder,
                                                        SourceID source) {
    return onStrand(
        [this, responder = std::move(responder), source = std::move(source)]() -> asio::awaitable<void> {
            disabledSources_.erase(source);
            responders_.insert_or_assign(source, responder);
            co_return;
        });
}

asio::awaitable<void> ApprovalEngine::activate(SourceID source) {
    return onStrand([this, source = std::move(source)]() -> asio::awaitable<void> {
        disabledSources_.erase(source);
        co_return;
    });
}

asio::awaitable<void> ApprovalEngine::deactivate(SourceID source, std::string reason) {
    return onStrand(
        [this, source = std::move(source), reason = std::move(reason)]() -> asio::awaitable<void> {
            withdrawSource(source, reason);
            co_return;
        });
}

asio::awaitable<void> ApprovalEngine::setStatus(SourceStatus status, SourceID source, bool heartbeat) {
    return onStrand(
        [this, status = std::move(status), source = std::move(source), heartbeat]() -> asio::awaitable<void> {
            recordStatus(status, source, heartbeat);
            co_return;
        });
}

asio::awaitable<void> ApprovalEngine::report(ScanReport report) {
    return onStrand([this, report = std::move(report)]() -> asio::awaitable<void> {
        if (disabledSources_.contains(report.source))
            co_return;
        feed(schedulerEvent::Scanned{report});
        publish();
    });
}

asio::awaitable<void> ApprovalEngine::reviewCursorPrompt(AgentPrompt prompt) {
    return onStrand([this, prompt = std::move(prompt)]() -> asio::awaitable<void> {
        if (disabledSources_.contains(SourceID::cursorDesktop) || prompt.source != SourceID::cursorDesktop ||
            prompt.channel != Channel::accessibility || prompt.observeOnly) {
            co_return;
        }
        feed(schedulerEvent::Scanned{ScanReport{.source = SourceID::cursorDesktop,
                                                .visible = {prompt},
                                                .covered = {prompt.surface},
                                                .complete = true}});
        publish();
        feed(schedulerEvent::ReviewCursorPrompt{prompt.id});
        publish();
    });
}

asio::awaitable<HookDecision> ApprovalEngine::requestDecision(AgentPrompt prompt, double deadline,
                                                              AllowEnds allowEnds) {
    return onStrand([this, prompt = std::move(prompt), deadline,
                     allowEnds]() -> asio::awaitable<HookDecision> {
        // After stop() nothing would ever answer a new request.
        if (!admitsHookRequest(prompt))
            co_return HookDecision::noDecision;
        // A cancellation that came before the wait below could take it: the request was withdrawn
        // on its way here, and is recorded all the same.
        const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
        if (cancellation.cancelled() != asio::cancellation_type::none) {
            arriveGone(prompt, deadline);
            co_return HookDecision::noDecision;
        }
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(HookDecision)>(
            [this, &prompt, deadline, allowEnds](auto resume) {
                const auto waiter =
                    hookWaiters_.emplace(prompt.id, HookWaiter{prompt.source, std::move(resume), allowEnds})
                        .first;
                // Cancelling the wait means the request's client went away: the prompt ends as
                // hookEnded() ends it, unless it was decided meanwhile. (The type-erased handler
                // has taken over the caller's slot and offers its own.)
                auto slot = waiter->second.resume.get_cancellation_slot();
                if (slot.is_connected()) {
                    slot.assign([engine = weak_from_this(), id = prompt.id](asio::cancellation_type) {
                        if (const auto self = engine.lock()) {
                            asio::post(self->strand(), [self, id] {
                                if (self->hookWaiters_.contains(id))
                                    self->endHook(id);
                            });
                        }
                    });
                }
                feed(schedulerEvent::HookArrived{prompt, deadline});
                publish();
            },
            asio::use_awaitable);
    });
}

asio::awaitable<void> ApprovalEngine::hookWithdrawn(AgentPrompt prompt, double deadline) {
    return onStrand([this, prompt = std::move(prompt), deadline]() -> asio::awaitable<void> {
        // What requestDecision() would answer at once is not recorded there either.
        if (admitsHookRequest(prompt))
            arriveGone(prompt, deadline);
        co_return;
    });
}

asio::awaitable<void> ApprovalEngine::hookAnswered(PromptID id, bool inTime) {
    return onStrand([this, id = std::move(id), inTime]() -> asio::awaitable<void> {
        const ApprovalOutcome outcome =
            inTime ? ApprovalOutcome(approvalOutcome::Sent{}) : approvalOutcome::TooLate{};
        feed(schedulerEvent::ApprovalFinished{id, outcome});
        publish();
        co_return;
    });
}

asio::awaitable<void> ApprovalEngine::hookWithheld(PromptID id, std::string reason) {
    return send(
        schedulerEvent::ApprovalFinished{std::move(id), approvalOutcome::Withheld{std::move(reason)}});
}

asio::awaitable<void> ApprovalEngine::hookEnded(PromptID id) {
    return onStrand([this, id = std::move(id)]() -> asio::awaitable<void> {
        endHook(id);
        co_return;
    });
}

asio::awaitable<void> ApprovalEngine::send(SchedulerEvent event) {
    return onStrand([this, event = std::move(event)]() -> asio::awaitable<void> {
        feed(event);
        publish();
        co_return;
    });
}

asio::awaitable<void> ApprovalEngine::tick() {
    return onStrand([this]() -> asio::awaitable<void> {
        clockTicked();
        co_return;
    });
}

// ---- Steps on the strand ----

void ApprovalEngine::feed(const SchedulerEvent& event) {
    perform(scheduler_.handle(event, ClockReading::of(*clock_)));
    // Whatever the event changed, the clock waits for the next tick that has something to do.
    planTick();
}

void ApprovalEngine::perform(const ApprovalScheduler::Effects& effects) {
    for (const SchedulerEffect& effect : effects) {
        if (const auto* approve = std::get_if<schedulerEffect::Approve>(&effect)) {
            startApproval(approve->prompt, approve->attempt);
        } else if (const auto* decline = std::get_if<schedulerEffect::Decline>(&effect)) {
            resumeWaiter(decline->prompt.id,
                         decline->tooLittleTime ? HookDecision::tooLittleTime : HookDecision::noDecision);
        } else if (const auto* record = std::get_if<schedulerEffect::Record>(&effect)) {
            activity_.yield(record->entry);
        }
    }
}

void ApprovalEngine::startApproval(const AgentPrompt& prompt, int attempt) {
    if (prompt.channel == Channel::hook) {
        // A hook prompt is answered here and now, or its client has already gone. Where the road
        // tells what became of the answer, the prompt ends once it does (hookAnswered()).
        const auto waiter = hookWaiters_.find(prompt.id);
        const bool told = waiter != hookWaiters_.end() && waiter->second.allowEnds == AllowEnds::whenTold;
        const bool sent = resumeWaiter(prompt.id, HookDecision::allow);
        if (told)
            return;
        feed(schedulerEvent::ApprovalFinished{prompt.id, sent ? ApprovalOutcome(approvalOutcome::Sent{})
                                                              : approvalOutcome::NotShowing{}});
        return;
    }
    const auto responder = responders_.find(prompt.source);
    if (responder == responders_.end()) {
        feed(schedulerEvent::ApprovalFinished{prompt.id,
                                              approvalOutcome::Failed{std::string(nothingCanAnswer)}});
        return;
    }
    // A newer attempt takes the prompt's place without cancelling an older one still running; the
    // older one reports its outcome all the same.
    auto handle = std::make_shared<ApprovalAttempt>();
    attempts_.insert_or_assign(prompt.id, handle);
    asio::co_spawn(strand(),
                   runAttempt(weak_from_this(), responder->second, prompt, attempt, std::move(handle)),
                   asio::detached);
}

asio::awaitable<void> ApprovalEngine::runAttempt(std::weak_ptr<ApprovalEngine> engine,
                                                 std::shared_ptr<PromptResponder> responder,
                                                 AgentPrompt prompt, int attempt,
                                                 std::shared_ptr<ApprovalAttempt> handle) {
    // Back on the engine's strand once the responder has answered.
    const ApprovalOutcome outcome = co_await responder->approve(prompt, attempt);
    if (handle->cancelled)
        co_return;
    if (const auto owner = engine.lock())
        owner->finishApproval(prompt.id, handle, outcome);
}

void ApprovalEngine::finishApproval(const PromptID& id, const std::shared_ptr<ApprovalAttempt>& attempt,
                                    const ApprovalOutcome& outcome) {
    // Only the attempt's own handle goes: a newer attempt for the prompt must stay cancellable.
    if (const auto found = attempts_.find(id); found != attempts_.end() && found->second == attempt) {
        attempts_.erase(found);
    }
    feed(schedulerEvent::ApprovalFinished{id, outcome});
    publish();
}

void ApprovalEngine::endHook(const PromptID& id) {
    feed(schedulerEvent::HookEnded{id});
    publish();
    resumeWaiter(id, HookDecision::noDecision);
}

bool ApprovalEngine::admitsHookRequest(const AgentPrompt& prompt) const {
    return !stopped_ && !hookWaiters_.contains(prompt.id) && !disabledSources_.contains(prompt.source);
}

void ApprovalEngine::arriveGone(const AgentPrompt& prompt, double deadline) {
    // A live prompt of the id is another request's, or another source's: its end is not this one's.
    const std::vector<LivePrompt> live = scheduler_.prompts();
    if (std::ranges::any_of(live, [&](const LivePrompt& each) { return each.id() == prompt.id; }))
        return;
    feed(schedulerEvent::HookArrived{prompt, deadline});
    feed(schedulerEvent::HookEnded{prompt.id});
    publish();
}

bool ApprovalEngine::resumeWaiter(const PromptID& id, HookDecision decision) {
    const auto found = hookWaiters_.find(id);
    if (found == hookWaiters_.end())
        return false;
    auto resume = std::move(found->second.resume);
    hookWaiters_.erase(found);
    // The waiting request is a coroutine on this strand; it continues after the current step.
    asio::post(strand(), [resume = std::move(resume), decision]() mutable { std::move(resume)(decision); });
    return true;
}

void ApprovalEngine::withdrawSource(const SourceID& source, const std::string& reason) {
    disabledSources_.insert(source);
    responders_.erase(source);
    for (const LivePrompt& live : scheduler_.prompts()) {
        if (live.prompt.source != source)
            continue;
        if (const auto attempt = attempts_.find(live.id()); attempt != attempts_.end()) {
            attempt->second->cancelled = true;
            attempts_.erase(attempt);
        }
    }
    feed(schedulerEvent::SourceUnavailable{source, reason});
    // The scheduler declines the hook prompts it keeps; a request it keeps no prompt for would
    // otherwise wait for its own deadline.
    std::vector<PromptID> waiting;
    for (const auto& [id, waiter] : hookWaiters_) {
        if (waiter.source == source)
            waiting.push_back(id);
    }
    for (const PromptID& id : waiting)
        resumeWaiter(id, HookDecision::noDecision);
    publish();
    recordStatus(sourceStatus::Off{}, source, false);
}

void ApprovalEngine::recordStatus(const SourceStatus& status, const SourceID& source, bool heartbeat) {
    SourceHealth& health = health_.try_emplace(source, SourceHealth{status, std::nullopt}).first->second;
    health.status = status;
    if (heartbeat)
        health.heartbeat = clock_->now();
    publish();
}

void ApprovalEngine::planTick() {
    if (!ticker_)
        return;
    Ticker& ticker = *ticker_;
    const ClockReading now = ClockReading::of(*clock_);
    const double uptime = clock_->uptime();
    std::optional<double> tick;
    if (const std::optional<double> due = scheduler_.nextTickDue(now)) {
        const double wait =
            std::clamp(*due - now.continuous, 0.0, static_cast<double>(longestTickWait.count()));
        tick = ticker.firstTick(uptime, uptime + wait);
    }
    // A wake that is already due stays: it is on its way, and after its tick it plans afresh.
    // Moving it later would let a steady stream of events put off a due tick again and again.
    const bool wakeDue = ticker.planned && *ticker.planned <= uptime;
    if (tick == ticker.planned || (tick && wakeDue))
        return;
    ticker.planned = tick;
    const std::uint64_t arming = ++tickerArming_;
    if (!tick) {
        ticker.timer.cancel();
        return;
    }
    ticker.plannedContinuous = now.continuous + (*tick - uptime);
    // The timer's executor is the strand, so the wake runs there.
    ticker.timer.expires_after(
        std::chrono::ceil<asio::steady_timer::duration>(std::chrono::duration<double>(*tick - uptime)));
    ticker.timer.async_wait([engine = weak_from_this(), arming](const boost::system::error_code&) {
        if (const auto owner = engine.lock(); owner && owner->tickerArming_ == arming)
            owner->clockTicked();
    });
}

void ApprovalEngine::clockTicked() {
    // This is the tick the clock waited for, if any: what it leaves is planned afresh. How late it
    // comes is how long the program was kept from running past it.
    schedulerEvent::Tick tick;
    if (ticker_ && ticker_->planned) {
        tick.overdue = std::max(clock_->continuous() - ticker_->plannedContinuous, 0.0);
        ticker_->planned.reset();
    }
    feed(tick);
    publish();
}

void ApprovalEngine::cancelClock() {
    ++tickerArming_;
    // Destroying the timer cancels its wait, whose wake is then stale.
    ticker_.reset();
}

EngineSnapshot ApprovalEngine::currentSnapshot() const {
    return EngineSnapshot{
        .prompts = scheduler_.prompts(),
        .pause = scheduler_.pause(),
        .muted = scheduler_.muted(),
        .sources = health_,
        .countdown = scheduler_.configuration().countdown,
    };
}

void ApprovalEngine::publish() {
    const EngineSnapshot snapshot = currentSnapshot();
    // A subscriber that stopped listening is forgotten.
    for (auto observer = observers_.begin(); observer != observers_.end();) {
        observer = observer->second.yield(snapshot) ? std::next(observer) : observers_.erase(observer);
    }
}

} // namespace corvane
