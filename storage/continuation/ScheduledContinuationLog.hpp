#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "storage/continuation/ScheduledContinuationEvent.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// The older log of schedule events per conversation, "continuation-scheduled.jsonl": one
// ScheduledContinuationEvent a line, dates as ISO 8601 texts. A conversation's last line tells
// its schedule's state. The program no longer writes it in its own flows; the continuation
// journal imports it once.
//
// Reading is strict: a last line without its line feed is SystemFileError fileReadCorruptFile
// and a line that does not decode ends the read with the decoder's error; every query reads the
// file and fails the same way. The log is written through its path (links followed) and its
// writer does not read it back. Every call blocks.
class ScheduledContinuationLog {
public:
    // How long after a usage limit resets its continuation is due.
    static constexpr double resetDelay = 30;

    explicit ScheduledContinuationLog(std::filesystem::path path)
        : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    // Every event, newest line first; nothing when no file exists.
    std::vector<ScheduledContinuationEvent> all() const;

    // Appends one line, creating the folder (0700) and the file (0600) when missing.
    void append(const ScheduledContinuationEvent& event) const;

    // The conversation's last event when it is armed; nothing otherwise. An event names the
    // conversation when its text is the reference's key, byte for byte.
    std::optional<ScheduledContinuationEvent> armed(const ConversationRef& thread) const;

    // Each conversation's last event where it is armed, earliest due first: `sendAt`, else
    // `resetsAt` plus resetDelay; events with neither come last.
    std::vector<ScheduledContinuationEvent> pending() const;

    // Whether any event of the conversation carries exactly this reset time.
    bool hasHandled(const ConversationRef& thread, Date resetsAt) const;

    // Whether an event of the conversation, other than a manual timer, stands for a usage-limit
    // stop less than 1 s from `failedAt`: its `failedAt`, or the date of an armed event without
    // one.
    bool hasHandledFailure(const ConversationRef& thread, Date failedAt) const;

private:
    std::filesystem::path path_;
};

} // namespace corvane
