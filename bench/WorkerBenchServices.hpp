#pragma once

// The worker command runtime's services for a benchmark: everything on one loop that the
// benchmark's thread runs, this machine's clock, a user home of its own under `folder` with no
// desktop session, power assertion or power supply to speak of, and the Codex profiles that
// `makeReader` gives.

#include "app/worker/WorkerRuntime.hpp"
#include "bench/BenchFacilities.hpp"
#include "platform/SystemClock.hpp"
#include "platform/power/PowerSource.hpp"
#include "platform/session/IdleClock.hpp"
#include "platform/workspace/Workspace.hpp"

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <memory>

namespace corvane::bench {

inline WorkerRuntime::Services workerServices(boost::asio::io_context& io, const platform::SystemClock& clock,
                                              const std::filesystem::path& folder,
                                              CodexProfileReaderFactory makeReader) {
    const std::filesystem::path home = folder / "home";
    std::filesystem::create_directories(home);
    return WorkerRuntime::Services{
        .main = io.get_executor(),
        .background = io.get_executor(),
        .facilities = benchFacilities(clock, {{"HOME", home.string()}, {"PATH", (folder / "bin").string()}}),
        .paths = AppPaths(home / ".local/share/Corvane"),
        .desktop = CodexDesktop{.workspace = std::make_shared<platform::SystemWorkspace>(),
                                .session = std::make_shared<platform::UnmanagedDesktopSession>(),
                                .idle = platform::makeIdleClock(),
                                .userHome = home,
                                .codexHome = home / ".codex"},
        .session = std::make_shared<platform::UnmanagedDesktopSession>(),
        .power = std::make_shared<platform::UnmanagedPowerAssertion>(),
        .powerSource = std::make_shared<platform::PowerSource>(folder / "no-power-supply"),
        .retire = {},
        .makeReader = std::move(makeReader),
        .claudeCandidates = {},
    };
}

} // namespace corvane::bench
