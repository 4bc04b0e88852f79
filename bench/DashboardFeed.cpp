// The dashboard recomputes its presentation and its activity list from the latest worker
// snapshot on every render, and the continuation coordinator decodes that snapshot from the
// worker every two seconds. This measures both renders' work for a snapshot of 500 continuation
// actions over 100 chats (Codex conversations and Cursor chats) plus 200 finished prompts, beside
// decoding the same snapshot from its JSON: the render should cost at most half the decoding.

#include "app/continuation/ContinuationViews.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/UnifiedActivity.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/approval/ActivityEntry.hpp"
#include "domain/json/Codec.hpp"
#include "platform/RandomIdSource.hpp"

#include <benchmark/benchmark.h>
#include <string>

namespace corvane {
namespace {

constexpr int actionCount = 500;
constexpr int chatCount = 100;
constexpr int entryCount = 200;
const Date now = Date::fromUnixSeconds(1757080800);

struct Sample {
    WorkerSnapshot snapshot;
    std::vector<ActivityEntry> recent;
    AppSettings settings;
    std::string json;

    Sample() {
        settings.codexContinuationEnabled = true;
        settings.hooksEnabled = true;
        snapshot.configuration.enabled = true;
        snapshot.lastScan = now.advanced(-5);
        snapshot.chats.emplace();
        snapshot.cursor.emplace();
        for (int n = 0; n < chatCount; ++n) {
            const bool cursor = n % 4 == 0;
            CodexThreadState chat{.id = ConversationRef::fromKey(
                                      cursor ? "cursor:desktop:ab:" + platform::randomUuid().text()
                                             : "0199a1b2-c3d4-7e5f-8a9b-" + std::to_string(100000000000 + n)),
                                  .name = "Chat " + std::to_string(n)};
            (cursor ? snapshot.cursor->chats : *snapshot.chats).push_back(std::move(chat));
        }
        static constexpr ContinuationState states[] = {
            ContinuationState::pending, ContinuationState::resumed,   ContinuationState::queued,
            ContinuationState::waiting, ContinuationState::cancelled, ContinuationState::superseded};
        for (int n = 0; n < actionCount; ++n) {
            const auto& chats = n % 4 == 0 ? snapshot.cursor->chats : *snapshot.chats;
            const CodexThreadState& chat = chats[static_cast<std::size_t>(n) % chats.size()];
            snapshot.actions.push_back(ContinuationAction{
                .id = platform::randomUuid(),
                .thread = chat.id,
                .name = std::nullopt, // named from the chats, as most actions are
                .message = "Continue where you stopped.",
                .failureID = "failure-" + std::to_string(n),
                .due = now.advanced(60.0 * (n % 50)),
                .date = now.advanced(-60.0 * n),
                .state = states[n % std::size(states)],
                .reason = "Usage limit reached",
                .submittedAt = now.advanced(-60.0 * n),
            });
        }
        for (int n = 0; n < entryCount; ++n) {
            recent.push_back(ActivityEntry{.id = platform::randomUuid(),
                                           .date = now.advanced(-30.0 * n),
                                           .agent = n % 3 == 0 ? Agent::cursor : Agent::claudeCode,
                                           .channel = Channel::hook,
                                           .label = "Terminal",
                                           .summary = "Bash: npm test",
                                           .family = PromptFamily::command,
                                           .outcome = outcome::Approved{},
                                           .waited = 5});
        }
        json = json::encodeText(snapshot);
    }
};

const Sample& sample() {
    static const Sample made;
    return made;
}

// What AppRuntime::dashboardPresentation and AppRuntime::unifiedActivity do for one render.
void presentationAndFeed(benchmark::State& state) {
    const Sample& made = sample();
    const std::optional<WorkerSnapshot> snapshot = made.snapshot;
    for (auto _ : state) {
        DashboardPresentation presentation = DashboardPresentation::make(DashboardInputs{
            .settings = made.settings, .connected = true, .snapshot = &*snapshot, .now = now});
        std::vector<UnifiedActivity> feed = UnifiedActivity::feed(
            snapshot->actions, made.recent, {}, ContinuationViews::chats(snapshot), std::nullopt);
        benchmark::DoNotOptimize(presentation);
        benchmark::DoNotOptimize(feed);
    }
}
BENCHMARK(presentationAndFeed);

// The coordinator's share of each poll: the worker's snapshot decoded from JSON.
void snapshotDecoding(benchmark::State& state) {
    const Sample& made = sample();
    for (auto _ : state) {
        WorkerSnapshot decoded = json::decodeText<WorkerSnapshot>(made.json);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(snapshotDecoding);

} // namespace
} // namespace corvane
