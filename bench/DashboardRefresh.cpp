// What one refresh of the dashboard's overview costs with many pending resumes: building its
// content from the worker's snapshot and laying the page out again, as it does when the next
// resumes change. Each refresh shows a list that differs from the one before, so the list is
// rebuilt every time. The cost should grow no faster than the number of pending actions (the
// page lists the soonest and counts the rest), where one card per action laid out card by card
// grew with its square.

#include "app/presentation/OverviewContent.hpp"
#include "app/ui/OverviewActions.hpp"
#include "app/ui/OverviewContentView.hpp"
#include "bench/PendingSnapshot.hpp"
#include "domain/core/ClockReading.hpp"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace corvane {
namespace {

const Date now = Date::fromUnixSeconds(1757080800);
// The moment the page is shown at, on the wall clock and the continuous one.
const ClockReading shownAt{.date = now, .continuous = 0};

OverviewContent contentOf(const std::optional<WorkerSnapshot>& snapshot) {
    const AppSettings settings;
    return OverviewContent::make({.presentation = {},
                                  .snapshot = snapshot,
                                  .counting = {},
                                  .needsYou = {},
                                  .activity = {},
                                  .paused = false,
                                  .settings = settings});
}

void BM_OverviewRefreshWithPendingResumes(benchmark::State& state) {
    // An application of its own for each run, gone after the widgets below.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    const int count = static_cast<int>(state.range(0));
    // Two snapshots whose lists differ throughout, shown in turns.
    const std::optional<WorkerSnapshot> snapshots[] = {bench::pendingSnapshot(count, now),
                                                       bench::pendingSnapshot(count, now)};
    QWidget window;
    QVBoxLayout layout(&window);
    const ui::OverviewActions actions{.navigate = [](DashboardRoute) {},
                                      .setup = [](SetupSection) {},
                                      .expedite = [](Uuid) {},
                                      .cancelRetry = [](Uuid) {},
                                      .cancelPrompt = [](const PromptID&) {}};
    auto view = std::make_unique<ui::OverviewContentView>(contentOf(snapshots[1]), actions, shownAt);
    layout.addWidget(view.get());
    window.resize(720, 900);
    window.show();
    qt.processEvents();
    std::size_t turn = 0;
    for (auto _ : state) {
        view->setContent(contentOf(snapshots[turn++ % 2]), shownAt);
        qt.processEvents(); // the layouts a change leaves for the event loop
    }
    state.SetComplexityN(count);
}

} // namespace
} // namespace corvane

BENCHMARK(corvane::BM_OverviewRefreshWithPendingResumes)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->ArgName("pending")
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
