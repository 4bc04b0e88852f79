/*
 * Plays the Cursor window from scripts: each scan or press is logged in one shared list, may be
 * held until release(), and then takes its answer from a queue. A held call resumes through a
 * posted handler, so the loop must be drained after release(). Recorded scenarios and failed
 * readings are turned into scan results here.
 */
#include "tests/engine/FakeCursorSurface.hpp"

#include "tests/domain/cursor/CursorAXFixture.hpp"

#include <algorithm>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

namespace corvane::testing {

namespace asio = boost::asio;

namespace {

template <class T>
T next(std::deque<T>& script) {
    if (script.empty())
        throw std::logic_error("nothing scripted");
    T value = script.front();
    // The last value stays and repeats, so a script with one entry answers any number of calls.
    if (script.size() > 1)
        script.pop_front();
    return value;
}

} // namespace

asio::awaitable<void> FakeCursorSurface::waitIfHeld(bool hold) {
    if (!hold)
        co_return;
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [this](auto handler) {
            auto executor = asio::get_associated_executor(handler);
            held_.emplace([executor, handler = std::move(handler)]() mutable {
                asio::post(executor, std::move(handler));
            });
        },
        asio::use_awaitable);
}

asio::awaitable<CursorDesktopScan> FakeCursorSurface::scan() {
    // Logged before the wait, so a held scan already counts; the reading is picked only after it,
    // so the script may still change meanwhile.
    calls.emplace_back("scan");
    co_await waitIfHeld(holdScan);
    co_return next(readings);
}

asio::awaitable<CursorRunPress> FakeCursorSurface::pressRun(CursorPendingDesktopCommand command) {
    calls.push_back("press " + command.requestID.lowercaseText());
    if (onPress)
        onPress(command);
    co_await waitIfHeld(holdPress);
    // Without scripted answers a press succeeds, whereas a scan without readings throws.
    if (pressAnswers.empty())
        co_return cursorRunPress::Pressed{};
    co_return next(pressAnswers);
}

void FakeCursorSurface::release() {
    // Throws when no call is held, so a test has to reach the wait first.
    auto resume = std::move(held_).value();
    held_.reset();
    std::move(resume)();
}

std::size_t FakeCursorSurface::scans() const {
    return static_cast<std::size_t>(std::ranges::count(calls, std::string("scan")));
}

std::size_t FakeCursorSurface::presses() const {
    // Whatever is not a scan counts as a press, so another kind of logged call would distort this
    // number.
    return calls.size() - scans();
}

CursorDesktopScan recordedReading(std::string_view name) {
    MatcherScenario scenario = matcherScenario(name);
    std::int64_t nodes = 0;
    for (const CursorAXNode& window : scenario.windows)
        nodes += static_cast<std::int64_t>(window.all([](const CursorAXNode&) { return true; }).size());
    return CursorDesktopScan{
        .windows = std::move(scenario.windows),
        .selectedConversation = scenario.selectedConversation,
        .cursorVersion = "3.30.8",
        .complete = scenario.complete,
        .nodeCount = nodes,
        .elapsed = 0.02,
    };
}

CursorDesktopScan readingWithIssue(std::string issue) {
    return CursorDesktopScan{.windows = {}, .complete = false, .issue = std::move(issue)};
}

} // namespace corvane::testing
