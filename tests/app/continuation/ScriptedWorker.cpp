/*
 * Plays the worker's side of the transport: a command is numbered and recorded, then may be held
 * or made to fail, and otherwise changes the scripted state and gets a snapshot of it.
 */
#include "tests/app/continuation/ScriptedWorker.hpp"

#include <algorithm>

namespace corvane::testing {

std::string commandName(const WorkerCommand& command) {
    return std::visit(
        [](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            std::string name(Case::caseName);
            if constexpr (std::is_same_v<Case, workerCommand::WorkPage>)
                name += " " + std::to_string(value.page);
            return name;
        },
        command);
}

WorkerSnapshot ScriptedWorker::answer() const {
    WorkerSnapshot snapshot = state;
    if (queue) {
        WorkQueueSnapshot shown{.totalItems = static_cast<std::int64_t>(queue->size()), .offset = page};
        // Both ends are clamped to the queue, so 25 items at offset 20 give the last 5 and an
        // offset past the end gives an empty page.
        const auto first = std::min(static_cast<std::size_t>(page), queue->size());
        const auto last = std::min(first + static_cast<std::size_t>(pageSize), queue->size());
        shown.items.assign(queue->begin() + static_cast<std::ptrdiff_t>(first),
                           queue->begin() + static_cast<std::ptrdiff_t>(last));
        snapshot.workQueue = std::move(shown);
    }
    return snapshot;
}

asio::awaitable<WorkerSnapshot> ScriptedWorker::perform(WorkerCommand command) {
    // The number is taken before the first suspension, so it follows the order of sending even
    // when an earlier call is still held.
    const std::size_t call = calls++;
    commands.push_back(command);
    sent.push_back(commandName(command));
    co_await hop();
    if (const auto held = holds_.find(call); held != holds_.end())
        co_await held->second->wait();
    if (const auto failure = failures.find(call); failure != failures.end())
        throw Error(failure->second);
    if (const auto* configure = std::get_if<workerCommand::Configure>(&command))
        state.configuration = configure->configuration;
    if (const auto* workPage = std::get_if<workerCommand::WorkPage>(&command))
        page = workPage->page;
    // Built after the gate opens, so the reply shows what the test changed meanwhile.
    co_return answer();
}

} // namespace corvane::testing
