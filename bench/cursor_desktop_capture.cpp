// The Cursor desktop approval surface scans Cursor's windows about once a second, up to 40,000
// elements. This measures one scan of a 40,000-element tree through the tests' fake
// Accessibility, beside a baseline that walks the same tree directly with the same seven-attribute
// requests: the difference is what the scan itself adds (bounds, handles, node building, text
// cuts). The scan should stay within three times the baseline. Both run under the application's
// memory policy, as in the program.

#include "app/automation/CursorDesktopApprovalAX.hpp"
#include "domain/core/Clock.hpp"
#include "platform/MemoryPolicy.hpp"
#include "platform/accessibility/WindowList.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/session/IdleClock.hpp"
#include "tests/app/automation/FakeWorkspace.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/FakeAccessibility.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <boost/asio/thread_pool.hpp>
#include <string>

namespace corvane {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

constexpr pid_t cursorPID = 4242;
constexpr int totalNodes = 40000;

// One window of 40,000 elements: 400 message groups, each of a title, a few texts and a card with
// buttons, the shape of a long conversation.
Json largeWindow() {
    Json window = {{"role", "AXWindow"}, {"title", "project"}, {"children", Json::array()}};
    int nodes = 1;
    while (nodes < totalNodes) {
        Json message = {{"role", "AXGroup"}, {"classes", {"message"}}, {"children", Json::array()}};
        ++nodes;
        for (int index = 0; index < 98 && nodes < totalNodes; ++index, ++nodes) {
            if (index % 3 == 0)
                message["children"].push_back(
                    {{"button", "Run"}, {"enabled", true}, {"classes", {"ui-button"}}});
            else
                message["children"].push_back(
                    {{"static", "A line of the agent's answer, " + std::to_string(index)}});
        }
        window["children"].push_back(std::move(message));
    }
    return window;
}

// The same seven attributes read the same way, with none of the scan's bookkeeping.
std::int64_t walkDirectly(platform::Accessibility& accessibility, const platform::AXElement& element) {
    static constexpr std::array<std::string_view, 7> names{
        "AXRole", "AXDOMClassList", "AXTitle", "AXDescription", "AXValue", "AXEnabled", "AXChildren"};
    const auto read = accessibility.attributes(element, names);
    std::int64_t count = 1;
    if (read.ok() && (*read.value)[6]) {
        if (const auto* children = std::get_if<std::vector<platform::AXElement>>(&*(*read.value)[6])) {
            for (const platform::AXElement& child : *children)
                count += walkDirectly(accessibility, child);
        }
    }
    return count;
}

struct Desktop {
    Desktop() {
        platform::keepFreedMemoryForReuse();
        accessibility.addApplication(cursorPID, Json::array({largeWindow()}));
        workspace.setRunning(
            std::string(cursorBundleIdentifier),
            {platform::RunningApplication{.pid = cursorPID, .bundle = folder / "Cursor.app"}});
    }

    testing::TemporaryDirectory folder;
    testing::ManualClock clock;
    testing::FakeAccessibility accessibility;
    testing::FakeWorkspace workspace;
    platform::UnmanagedDesktopSession session;
    platform::UnmanagedIdleClock idle;
    platform::EmptyWindowList windows;
    CursorDesktopPlatform platform{accessibility,         workspace, session, idle, windows, clock,
                                   continuousSleep(clock)};
    CursorInstallation installation{folder.path(), folder / "Cursor.app", folder / "User"};
};

void scanLargeWindow(benchmark::State& state) {
    Desktop desktop;
    asio::thread_pool pool{1};
    CursorDesktopApprovalAX surface{pool.get_executor(), desktop.platform, desktop.installation};
    for (auto _ : state) {
        const CursorDesktopScan scan = testing::blockOn(pool.get_executor(), surface.scan());
        if (scan.nodeCount != totalNodes || !scan.complete)
            state.SkipWithError("the scan did not read the whole tree");
    }
}
BENCHMARK(scanLargeWindow)->Unit(benchmark::kMillisecond);

void walkLargeWindowDirectly(benchmark::State& state) {
    Desktop desktop;
    const auto application = desktop.accessibility.applicationElement(cursorPID);
    for (auto _ : state) {
        const auto windows = desktop.accessibility.attribute(application, "AXWindows");
        const auto& list = std::get<std::vector<platform::AXElement>>(*windows.value);
        if (walkDirectly(desktop.accessibility, list.front()) != totalNodes)
            state.SkipWithError("the walk did not read the whole tree");
    }
}
BENCHMARK(walkLargeWindowDirectly)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
