// CursorManagedRuns::observe: a managed run's work state from its JSON event stream.
#include "domain/core/DataFault.hpp"
#include "domain/cursor/CursorStreamObservation.hpp"
#include "platform/files/DescriptorIO.hpp"
#include "storage/cursor/CursorManagedRuns.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"
#include "storage/cursor/CursorRunFile.hpp"

namespace corvane {
namespace {

constexpr std::size_t pieceSize = 64 * 1024;

// Folds the stream file into an observation a piece at a time: memory stays bounded by the
// longest line allowed, however long the run has been writing.
CursorStreamObservation readStream(const std::filesystem::path& path, std::string_view conversation) {
    // No size limit, because the stream grows with the run; the limit on each line bounds the
    // memory instead.
    const platform::FileDescriptor file = openRunFile(path, std::nullopt);
    CursorStreamReader reader(conversation);
    std::string line;
    for (;;) {
        const std::string piece = platform::readAtMost(file, pieceSize, path);
        if (piece.empty())
            break;
        std::string_view rest = piece;
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            // Without a newline the whole rest is taken and carried into the next piece: {"a":1},
            // a newline and {"b" followed by :2} and a newline give the lines {"a":1} and {"b":2}.
            line.append(rest.substr(0, end));
            // Tested before the newline is looked at, so a line that never ends is stopped too.
            if (line.size() > cursorStreamLineLimit)
                throw DataFault(DataFault::tooLarge);
            if (end == std::string_view::npos)
                break;
            reader.line(line, true);
            line.clear();
            rest.remove_prefix(end + 1);
        }
    }
    // What is left had no newline after it, which false tells the reader; it may be empty.
    reader.line(line, false);
    return reader.observation();
}

} // namespace

CodexWorkState CursorManagedRuns::observe(const CursorManagedRun& recorded, Date now) const {
    const CursorStreamObservation observation =
        readStream(directory(recorded.runID) / "stdout.jsonl", recorded.identity.conversationID);
    CursorManagedRun run = recorded;
    // The first sighting is written to the run's record, so later observations keep that time
    // instead of moving it to their own.
    if (observation.executionSeen && !run.executionObservedAt) {
        run.executionObservedAt = now;
        write(run);
    }

    const AgentTargetIdentity& identity = run.identity;
    // A run is loaded only with a Cursor key (CursorManagedRuns::load); any other is corrupt.
    std::optional<CodexThreadState> found = CodexThreadState::found(identity);
    if (!found)
        throw DataFault(DataFault::invalid);
    CodexThreadState thread = std::move(*found);
    thread.identity = identity;
    thread.workspace = identity.workspace;
    thread.known = run.process && observation.identityConfirmed;
    if (observation.identityConfirmed && run.executionObservedAt && run.process) {
        // Until the stream gives a generation ID, the key of the recorded process names the turn.
        thread.latestTurn = observation.generationID.value_or("cursor-cli:" + run.process->key());
        thread.messages = {
            {.turn = *thread.latestTurn, .text = run.message, .startedAt = run.executionObservedAt}};
    }

    // What is found under the pid must equal the whole recorded process; a pid merely in use is
    // not enough.
    const bool running = run.process && lookupCursorProcess(run.process->pid) == run.process;
    // A live process outranks a terminal event already in the stream. One that is gone without
    // such an event gives unknown, not failed.
    const CodexWorkState::Phase phase = running
                                            ? CodexWorkState::Phase::running
                                            : observation.terminal.value_or(CodexWorkState::Phase::unknown);
    if (phase == CodexWorkState::Phase::failed && observation.usageFailureCode && thread.latestTurn) {
        // Turn g1 with code limit gives g1:limit, so repeated observations of the same failure
        // share one ID, while failedAt is the time of the observation.
        thread.failureID = *thread.latestTurn + ":" + *observation.usageFailureCode;
        thread.failedAt = now;
    }
    return {.thread = std::move(thread),
            .workspace = identity.workspace,
            .phase = phase,
            .finalResponse = observation.finalText};
}

} // namespace corvane
