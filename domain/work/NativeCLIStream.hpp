#pragma once

#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/WorkReport.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// What the JSON event stream of an agent's command-line run (Codex "exec --json", or Claude Code
// "--print --output-format stream-json") says about its one turn: the agent's own conversation
// id, whether the turn started, how it ended and the agent's last answer. The same type reads the
// report block an agent puts into its final answer.
struct NativeCLIStream {
    // The longest stream parse() takes; exactly this size is accepted.
    static constexpr std::size_t maximumBytes = 4 * 1024 * 1024;
    // The longest report block body; exactly this size is accepted.
    static constexpr std::size_t maximumReportBytes = 16384;

    std::optional<std::string> nativeConversationID{}; // exactly as the stream gave it
    bool started = false;                              // "turn.started" or an "assistant" event
    std::optional<CodexWorkState::Phase> terminal{};   // completed or failed; absent while running
    std::optional<std::string> finalText{};

    // Folds a whole stream, from its first line. A last line without its line feed that is not a
    // JSON object is still being written and ends the stream. Throws DataFault (invalid) for a
    // stream over maximumBytes, a product other than Codex and Claude Code, a complete line that
    // is not a JSON object, two different conversation ids, a Claude Code session id that is no
    // UUID, and an id other than `expected` when both are known.
    static NativeCLIStream parse(std::string_view bytes, AgentProduct product,
                                 const std::optional<std::string>& expected);

    // The report an agent's final answer carries between "[CORVANE-RESULT]" and
    // "[/CORVANE-RESULT]": nothing when the answer holds no complete block. Throws DataFault
    // tooLarge for a block over maximumReportBytes, invalid for a second opening marker or a
    // report of another run or target, and the codec's DecodingError for a block that is not a
    // report.
    static std::optional<WorkReport> reportEnvelope(std::string_view answer, const Uuid& runID,
                                                    const ConversationRef& thread);

    // reportEnvelope, with a report that is not final refused as invalid.
    static std::optional<WorkReport> finalReport(std::string_view answer, const Uuid& runID,
                                                 const ConversationRef& thread);

    friend bool operator==(const NativeCLIStream&, const NativeCLIStream&) = default;
};

// Folds a stream one line at a time, so that a caller can keep the facts of the lines read so far
// and go on with the bytes appended later. parse() is this fold over a whole stream.
class NativeCLIStreamFold {
public:
    // Throws DataFault (invalid) for a product other than Codex and Claude Code.
    explicit NativeCLIStreamFold(AgentProduct product);

    // Folds one complete line (its line feed left out); an empty line changes nothing. Throws
    // DataFault (invalid) as parse() says. After a throw the fold must not be used again.
    void line(std::string_view text);

    // The facts so far, with the stream's unfinished last line (bytes after the last line feed)
    // folded when it is already a whole JSON object, and checked against `expected`.
    NativeCLIStream result(std::string_view unfinished, const std::optional<std::string>& expected) const;

    const NativeCLIStream& folded() const { return state_; }

private:
    // Folds one line into `state`; false when it is not a JSON object.
    bool apply(NativeCLIStream& state, std::string_view text) const;

    AgentProduct product_;
    NativeCLIStream state_;
};

} // namespace corvane
