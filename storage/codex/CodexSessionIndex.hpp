#pragma once

#include "platform/files/FileStamp.hpp"
#include "storage/codex/CodexSessionLogs.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class RolloutFile;

// The name index of a Codex home ("session_index.jsonl": one JSON object a line, thread "id" to
// "thread_name", a later line for an id replacing an earlier one), kept up to date between reads
// at the cost of what changed.
//
// Codex only appends to the index, so a read that finds the same file (device and inode) grown,
// with the bytes before the point where the last read stopped unchanged, reads only from that
// point. A file whose size and modification time are both unchanged is not read at all; any
// other change (a shrunk, replaced or rewritten file) reads the file anew. Reads go in bounded
// pieces: a line longer than `lineLimit` is skipped without being held, so memory stays bounded
// by the table of names whatever the file's size. A last line without its line feed (Codex may
// be writing it) is used when it is already a whole record, and read again by the next read.
//
// Not thread-safe: its owner calls it from one thread or strand at a time.
class CodexSessionIndex {
public:
    using ThreadNames = CodexSessionLogs::ThreadNames;

    // Lines longer than this are not usable and are skipped.
    static constexpr std::size_t lineLimit = 0xFFFFF; // 1,048,575 bytes

    explicit CodexSessionIndex(std::filesystem::path file)
        : file_(std::move(file)) {}

    // The index of the Codex home at `root`.
    static CodexSessionIndex of(const std::filesystem::path& root) {
        return CodexSessionIndex(root / "session_index.jsonl");
    }

    const std::filesystem::path& file() const { return file_; }

    // The names as the file holds them now, read as far as it changed since the last call. Lines
    // that are not usable (not JSON, not an object, no text "id" or "thread_name") are skipped.
    // Fails with CodexSessionLogs::Failure unreadable and the file's path when the file cannot be
    // opened or read; everything kept is forgotten then, so the next call reads the file anew.
    const ThreadNames& names();
    // names(), or no names at all while the file cannot be read.
    const ThreadNames& readableNames();
    // Forgets everything read: the next call of names() reads the whole file.
    void forget();

private:
    // A last line applied without its line feed, and the name it replaced.
    struct Provisional {
        std::string id;
        std::optional<std::string> replaced;
    };

    // Whether the open file is the one read last time with more (or the same) bytes appended.
    bool continues(const RolloutFile& file, const platform::FileStamp& now) const;
    // Reads the file from `consumed_` to `end` and applies its lines.
    void readOn(const RolloutFile& file, std::uint64_t end);
    void apply(std::string_view line);
    // Applies a line without its line feed, to be taken back before the next read.
    void applyLast(std::string_view line);
    void retractLast();

    std::filesystem::path file_;
    ThreadNames names_;
    std::optional<platform::FileStamp> stamp_; // of the file at the last read
    std::uint64_t consumed_ = 0;               // bytes up to the end of the last line read with its line feed
    std::string seam_;                         // the last bytes before `consumed_`
    std::optional<Provisional> last_;
};

} // namespace corvane
