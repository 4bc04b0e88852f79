/*
 * Reads a run's growing output file step by step and folds its lines into a NativeCLIStream.
 * progress_ keeps one entry per session with the file's identity, the offset reached, the
 * unfinished last line and the fold, so a later read() takes up only appended bytes. read() opens
 * the file, keeps or restarts that entry, feeds pieces through foldLines() and asks the fold for
 * the result.
 */
#include "engine/native/NativeRunOutput.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/SystemFileError.hpp"
#include "engine/native/NativeRunFiles.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

constexpr std::size_t readPiece = 1024 * 1024;

// Folds the complete lines of `bytes` (after what `unfinished` already holds) and keeps the rest
// in `unfinished`.
void foldLines(NativeCLIStreamFold& fold, std::string& unfinished, std::string_view bytes) {
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n', start)) {
        const std::string_view piece = bytes.substr(start, end - start);
        // A line that starts and ends in this piece is folded straight from the buffer; one begun
        // in an earlier piece is joined first. The size limit holds per line, not for the whole
        // file.
        if (unfinished.empty()) {
            if (piece.size() > NativeCLIStream::maximumBytes)
                throw DataFault(DataFault::invalid);
            fold.line(piece);
        } else {
            unfinished.append(piece);
            if (unfinished.size() > NativeCLIStream::maximumBytes)
                throw DataFault(DataFault::invalid);
            fold.line(unfinished);
            unfinished.clear();
        }
        start = end + 1;
    }
    // The tail waits here: after "ab\ncd" it holds "cd", and a later "e\n" completes the line
    // "cde".
    unfinished.append(bytes.substr(start));
    if (unfinished.size() > NativeCLIStream::maximumBytes)
        throw DataFault(DataFault::invalid);
}

} // namespace

NativeCLIStream NativeRunOutput::read(const NativeSessionReference& session, const Uuid& runID,
                                      const std::filesystem::path& file,
                                      const std::optional<std::string>& expected) {
    const platform::OpenedOwnedFile owned = NativeRunFiles::openOwned(file);
    const platform::FileDescriptor& opened = owned.file;
    const struct stat& status = owned.status;

    auto found = progress_.find(session);
    // Another run, another file at the path or a file shorter than the offset starts over at 0.
    // With offset 500, a size of 300 restarts, while 500 keeps the entry and its fold.
    if (found == progress_.end() || found->second.runID != runID || found->second.device != status.st_dev ||
        found->second.inode != status.st_ino || status.st_size < found->second.offset) {
        progress_.erase(session);
        found = progress_
                    .emplace(session, Progress{.runID = runID,
                                               .device = status.st_dev,
                                               .inode = status.st_ino,
                                               .offset = 0,
                                               .unfinished = {},
                                               .fold = NativeCLIStreamFold(product_)})
                    .first;
    }
    Progress& progress = found->second;
    // Growth alone does not lift a refusal; only the restart above does.
    if (progress.refused)
        throw DataFault(DataFault::invalid);

    // Sized for what was appended (and a little more that may come meanwhile), at most a piece.
    const auto appended = static_cast<std::size_t>(status.st_size - progress.offset);
    std::string piece(std::min(readPiece, appended + 4096), '\0');
    try {
        for (;;) {
            const ssize_t count = ::pread(opened.get(), piece.data(), piece.size(), progress.offset);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                throw SystemFileError(FileErrorCode::fileReadUnknown, file);
            }
            if (count == 0)
                break;
            foldLines(progress.fold, progress.unfinished,
                      std::string_view(piece.data(), static_cast<std::size_t>(count)));
            // Bytes held in unfinished count as read, so they are not fetched twice. After a
            // failed pread the offset still marks the end of the last folded piece, and the next
            // call resumes there.
            progress.offset += count;
        }
        return progress.fold.result(progress.unfinished, expected);
    } catch (const DataFault&) {
        // The stream's bytes so far are refused; they stay refused until the file changes.
        progress.refused = true;
        throw;
    }
}

} // namespace corvane
