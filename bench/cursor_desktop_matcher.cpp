// The Cursor desktop approval source matches every scan of Cursor's windows, about once a
// second, against the pending requests; a scan reads up to 40,000 elements. This measures one
// match over a window of that size: a long conversation of messages and finished tool-call cards,
// with one pending Run card and one edit prompt at the end.

#include "bench/CursorDesktopWindowSample.hpp"
#include "domain/cursor/CursorDesktopApprovalCapture.hpp"
#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "platform/RandomIdSource.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace corvane {
namespace {

using bench::conversation;
using bench::pending;
using bench::window;

void matchFullWindow(benchmark::State& state) {
    std::int64_t nodes = 0;
    const std::vector<CursorAXNode> windows = window(nodes);
    const std::vector<CursorPendingDesktopCommand> requests = pending();
    const std::optional<std::string> selected{std::string(conversation)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(CursorDesktopApprovalMatcher::match(windows, true, selected, requests));
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(matchFullWindow)->Unit(benchmark::kMillisecond);

void captureFullWindow(benchmark::State& state) {
    std::int64_t nodes = 0;
    const std::vector<CursorAXNode> windows = window(nodes);
    const std::vector<CursorPendingDesktopCommand> requests = pending();
    const std::optional<std::string> selected{std::string(conversation)};
    const CursorDesktopApprovalMatch answer =
        CursorDesktopApprovalMatcher::match(windows, true, selected, requests);
    platform::RandomIdSource ids;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CursorDesktopApprovalCapture::make(Date{1}, "3.30.8", requests[0], selected,
                                                                    windows, true, nodes, 0.5, answer, ids));
    }
}
BENCHMARK(captureFullWindow)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
