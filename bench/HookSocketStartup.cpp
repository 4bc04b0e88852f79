// How soon after its start the application answers hooks: from starting the program to the
// appearance of its hook socket, with an empty continuation journal and with one of 10 MB that
// the worker reads and restores meanwhile.
#include "bench/RunningApplication.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/json/Codec.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/continuation/ContinuationJournal.hpp"

#include <benchmark/benchmark.h>
#include <fstream>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using corvane::bench::Invocation;
using corvane::bench::waitFor;

// A user whose settings were saved by this release (a pause is among them) and whose journal
// holds `megabytes` of settled history.
fs::path prepareUser(std::int64_t megabytes) {
    // The process id keeps two benchmark processes apart, and clearing the folder first means that
    // no socket, journal or settings of an earlier iteration carry over.
    const fs::path folder = fs::temp_directory_path() / ("corvane-bench-startup-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "home");
    fs::create_directories(folder / "config" / "Corvane");
    nlohmann::ordered_json defaults;
    // The value is JSON text stored as a string inside the outer JSON, so the dump escapes its
    // quotes instead of nesting an object.
    defaults["settings.v2"] = R"({"automationPaused":false})";
    std::ofstream(folder / "config" / "Corvane" / "defaults.json") << defaults.dump();

    const fs::path support = folder / "data" / "Corvane";
    fs::create_directories(support);
    // The home folder must exist by now, because canonical fails on a missing path; ".codex" is
    // appended afterwards since it has not been created.
    const std::string codexHome = fs::canonical(folder / "home").string() + "/.codex";
    std::ofstream journal(support / "continuation-v3.jsonl");
    // Appends one record as a line of its own and returns its size with the newline, which the
    // loop below adds up.
    const auto line = [&](std::optional<corvane::ContinuationAction> action,
                          std::optional<corvane::ContinuationConfiguration> configuration,
                          corvane::Date date) {
        const corvane::ContinuationJournal::Record record{.owner = getuid(),
                                                          .codexHome = codexHome,
                                                          .action = std::move(action),
                                                          .configuration = std::move(configuration),
                                                          .date = date};
        const std::string text = corvane::json::encodeText(record);
        journal << text << '\n';
        return text.size() + 1;
    };
    // Written for every size and not counted, so a journal of 0 MB still holds this one
    // configuration record.
    line(std::nullopt, corvane::ContinuationConfiguration{.codexHome = codexHome}, corvane::Date{7.0e8});
    std::size_t written = 0;
    // Megabytes are decimal: 10 asks for 10,000,000 bytes, and the loop ends with the first record
    // that reaches or passes that. With 0 it writes no action.
    for (std::int64_t n = 0; written < static_cast<std::size_t>(megabytes) * 1000 * 1000; ++n) {
        const corvane::ContinuationAction action{
            .id = corvane::platform::randomUuid(),
            .thread = corvane::ConversationRef::fromKey("019a0000-0000-7000-8000-0000000000" +
                                                        std::to_string(10 + n % 90)),
            .name = "A chat",
            .message = "Please go on with the next step of the plan.",
            .failureID = "failure-" + std::to_string(n),
            .due = corvane::Date{7.0e8 + static_cast<double>(n)},
            .date = corvane::Date{7.0e8 + static_cast<double>(n)},
            .state = corvane::ContinuationState::cancelled,
            .reason = "Cancelled by the owner"};
        written += line(action, std::nullopt, action.date);
    }
    return folder;
}

// Only the span from the spawn to the first sight of the socket is timed; building the user's
// folder and stopping the application happen with the timer paused.
void BM_HookSocketAppears(benchmark::State& state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = prepareUser(state.range(0));
        const Invocation application(
            CORVANE_BIN_DIR "/corvane", {},
            {"HOME=" + (folder / "home").string(), "XDG_DATA_HOME=" + (folder / "data").string(),
             "XDG_CONFIG_HOME=" + (folder / "config").string(),
             "XDG_RUNTIME_DIR=" + (folder / "runtime").string(), "PATH=/usr/bin:/bin"});
        const fs::path socket = folder / "data" / "Corvane" / "run" / "hook-v2.sock";
        state.ResumeTiming();
        const pid_t child = application.spawn(&actions);
        bool appeared = false;
        // Polls about once a millisecond, which bounds the precision, and gives up after 30,000
        // tries, at least 30 seconds. A failed spawn skips the loop and ends in the error below.
        for (int attempt = 0; attempt < 30000 && child > 0 && !appeared; ++attempt) {
            appeared = fs::exists(socket);
            if (!appeared)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.PauseTiming();
        // The guard matters because kill treats 0 and negative ids as groups of processes. The
        // child is waited for before its folder is removed, so it cannot write there during the
        // removal.
        if (child > 0) {
            kill(child, SIGTERM);
            waitFor(child);
        }
        fs::remove_all(folder);
        // The timer must run again before the iteration ends, as the next one begins by pausing
        // it.
        state.ResumeTiming();
        if (!appeared) {
            state.SkipWithError("the hook socket did not appear");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

} // namespace

// Real time is needed because the work is done in another process, whose CPU time is not the
// benchmark thread's. The fixed count limits each size to five prepared folders per run.
BENCHMARK(BM_HookSocketAppears)
    ->Arg(0)
    ->Arg(10)
    ->ArgName("journalMB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
