#pragma once

#include "domain/agent/CodexWorkState.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The longest line of a run's JSON stream that is read; a longer one makes the stream invalid.
inline constexpr std::size_t cursorStreamLineLimit = 1024 * 1024;

// What the JSON event stream of a managed Cursor run shows, read without trusting it: whether the
// expected chat was confirmed, whether the agent started executing, and how the one turn ended.
struct CursorStreamObservation {
    bool identityConfirmed = false;                  // a line named the expected chat
    bool executionSeen = false;                      // an "assistant" line appeared
    std::optional<std::string> generationID{};       // the last "request_id"
    std::optional<CodexWorkState::Phase> terminal{}; // completed or failed, from the "result" line
    std::optional<std::string> finalText{};          // the "result" text of that line
    std::optional<std::string> usageFailureCode{};   // its "error_code" when it is a usage limit

    // Folds the stream's lines in order. Throws DataFault: tooLarge for a line over 1 MiB,
    // invalid for a complete line that is not a JSON object or names another chat; and
    // Refusal (invalid) "Cursor produced multiple terminal turns" for a second
    // "result" line. A last line without its line feed that does not parse is still being
    // written and ends the reading.
    static CursorStreamObservation parse(std::string_view bytes, std::string_view conversation);

    // Whether the error code is one of Cursor's usage-limit codes (exact, case-sensitive).
    static bool isUsageFailure(std::string_view code);

    friend bool operator==(const CursorStreamObservation&, const CursorStreamObservation&) = default;
};

// Reads a managed run's stream line by line into a CursorStreamObservation, so that a stream of
// any length is folded in bounded memory; each line is checked as CursorStreamObservation::parse
// says.
class CursorStreamReader {
public:
    explicit CursorStreamReader(std::string_view conversation);
    // One line without its line feed; `terminated` tells whether a line feed followed it. Empty
    // lines are skipped. Returns false when an unterminated line did not parse: the stream ends
    // there, since that line is still being written.
    bool line(std::string_view text, bool terminated);
    const CursorStreamObservation& observation() const { return observation_; }

private:
    std::string conversation_;
    CursorStreamObservation observation_;
    bool resultSeen_ = false;
};

} // namespace corvane
