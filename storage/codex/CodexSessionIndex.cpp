#include "storage/codex/CodexSessionIndex.hpp"

#include "domain/codex/RolloutRecord.hpp"
#include "platform/files/FileError.hpp"
#include "storage/codex/RolloutFile.hpp"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

constexpr std::size_t pieceSize = 0x100000; // bytes read at a time
// How many bytes before the point where a read stopped must be unchanged for the next read to go
// on from there: the last lines of the index, a few dozen of them.
constexpr std::size_t seamSize = 4096;

// The thread id and name of a usable line.
std::optional<std::pair<std::string, std::string>> entryOf(std::string_view line) {
    const auto entry = rollout::parsedObject(line);
    if (!entry)
        return std::nullopt;
    const std::string* id = rollout::textMember(*entry, "id");
    const std::string* name = rollout::textMember(*entry, "thread_name");
    if (!id || !name)
        return std::nullopt;
    return std::pair(*id, *name);
}

} // namespace

const CodexSessionIndex::ThreadNames& CodexSessionIndex::names() {
    try {
        const RolloutFile file(file_);
        const struct stat status = file.status();
        const platform::FileStamp now = platform::FileStamp::of(status);
        if (stamp_ && *stamp_ == now)
            return names_;
        retractLast();
        if (!continues(file, now)) {
            names_.clear();
            consumed_ = 0;
        }
        // Unset until this read has finished, so that a failure part-way leaves nothing half read.
        stamp_.reset();
        readOn(file, static_cast<std::uint64_t>(now.size));
        stamp_ = now;
    } catch (const platform::FileError&) {
        forget();
        throw CodexSessionLogs::Failure::unreadable(file_);
    }
    return names_;
}

const CodexSessionIndex::ThreadNames& CodexSessionIndex::readableNames() {
    try {
        return names();
    } catch (const CodexSessionLogs::Failure&) {
        return names_; // emptied by the failure
    }
}

void CodexSessionIndex::forget() {
    names_.clear();
    stamp_.reset();
    consumed_ = 0;
    seam_.clear();
    last_.reset();
}

bool CodexSessionIndex::continues(const RolloutFile& file, const platform::FileStamp& now) const {
    if (consumed_ == 0 || !stamp_ || !stamp_->sameFile(now) ||
        static_cast<std::uint64_t>(now.size) < consumed_)
        return false;
    return file.readAt(consumed_ - seam_.size(), seam_.size()) == seam_;
}

void CodexSessionIndex::readOn(const RolloutFile& file, std::uint64_t end) {
    std::string pending;   // the start of a line whose line feed is not read yet
    bool overlong = false; // the line being read is longer than the limit: skipped to its end
    for (std::uint64_t at = consumed_; at < end;) {
        const std::string piece =
            file.readAt(at, static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, end - at)));
        if (piece.empty())
            break; // cut meanwhile: the next read finds another size
        std::size_t start = 0;
        for (std::size_t feed = piece.find('\n'); feed != std::string::npos; feed = piece.find('\n', start)) {
            const std::string_view rest = std::string_view(piece).substr(start, feed - start);
            if (!overlong && pending.size() + rest.size() <= lineLimit) {
                if (pending.empty()) {
                    apply(rest);
                } else {
                    apply(pending.append(rest));
                }
            }
            pending.clear();
            overlong = false;
            start = feed + 1;
            consumed_ = at + start;
        }
        if (!overlong) {
            pending.append(piece, start);
            if (pending.size() > lineLimit) {
                overlong = true;
                std::string().swap(pending);
            }
        }
        at += piece.size();
    }
    const std::size_t seam = static_cast<std::size_t>(std::min<std::uint64_t>(consumed_, seamSize));
    seam_ = file.readAt(consumed_ - seam, seam);
    if (!overlong && !pending.empty())
        applyLast(pending);
}

void CodexSessionIndex::apply(std::string_view line) {
    if (auto entry = entryOf(line))
        names_.insert_or_assign(std::move(entry->first), std::move(entry->second));
}

void CodexSessionIndex::applyLast(std::string_view line) {
    auto entry = entryOf(line);
    if (!entry)
        return;
    const auto known = names_.find(entry->first);
    last_ = Provisional{.id = entry->first,
                        .replaced = known == names_.end() ? std::nullopt : std::optional(known->second)};
    names_.insert_or_assign(std::move(entry->first), std::move(entry->second));
}

void CodexSessionIndex::retractLast() {
    if (!last_)
        return;
    if (last_->replaced) {
        names_.insert_or_assign(last_->id, std::move(*last_->replaced));
    } else {
        names_.erase(last_->id);
    }
    last_.reset();
}

} // namespace corvane
