#pragma once

#include "storage/continuation/ContinuationAttempt.hpp"

#include <filesystem>
#include <utility>
#include <vector>

namespace corvane {

// The older log of send attempts, "continuation.jsonl": one ContinuationAttempt a line, dates as
// ISO 8601 texts. The program no longer writes it in its own flows; the continuation journal
// imports it once, through legacyAttempts().
//
// The log is written through its path (links followed) and its writer does not read it back.
// Every call blocks.
class ContinuationLog {
public:
    explicit ContinuationLog(std::filesystem::path path)
        : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    // Every attempt that decodes, newest line first; undecodable lines, a torn last one among
    // them, are skipped.
    std::vector<ContinuationAttempt> all() const;

    // Appends one line, creating the folder (0700) and the file (0600) when missing.
    void append(const ContinuationAttempt& attempt) const;

private:
    std::filesystem::path path_;
};

// Every attempt of the log at the path, newest line first, read strictly: a last line without its
// line feed is SystemFileError fileReadCorruptFile, and a line that does not decode ends the read
// with the decoder's error. Nothing when no file exists.
std::vector<ContinuationAttempt> legacyAttempts(const std::filesystem::path& path);

} // namespace corvane
