#pragma once

#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileDescriptor.hpp"

#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// Private files of one user. A path is only read or written when it names a regular file (never
// through a symbolic link) that belongs to the expected owner; every refusal or failure throws a
// FileError whose reason tells which rule was broken.
namespace corvane::platform {

struct OwnedWriteOptions {
    // The permissions of the file an atomic write puts in place, or that an append creates.
    mode_t mode = 0600;
    // Content over this many bytes is refused before anything is written.
    std::size_t maximumSize = std::numeric_limits<std::size_t>::max();
    // The user an existing file must belong to.
    uid_t owner = currentUserID();
    // A symbolic link at the destination of an atomic write is replaced by the new file (the
    // link itself, never what it points to) instead of being refused.
    bool replacesSymbolicLink = false;
    // An append starts on a line of its own: when the file ends part-way through a line (a writer
    // stopped mid-line, a hand edit), a line feed goes before the appended bytes, so that neither
    // the torn line nor the new one is glued to the other.
    bool appendsOnFreshLine = false;
};

struct OwnedOpenOptions {
    // How the file is opened: O_RDONLY, O_WRONLY or O_RDWR, with O_APPEND or O_CREAT where
    // wanted. The open never follows a symbolic link, never waits on a FIFO and never makes a
    // terminal the controlling one, whatever is given here.
    int flags = O_RDONLY;
    // The permissions of a file that O_CREAT creates.
    mode_t mode = 0600;
    // The user the file must belong to.
    uid_t owner = currentUserID();
    // A file of more bytes than this, when it is opened, is refused.
    std::size_t maximumSize = std::numeric_limits<std::size_t>::max();
};

// An owned regular file, open, with its status as it was checked.
struct OpenedOwnedFile {
    FileDescriptor file;
    struct stat status;
};

// Opens the regular file at the path, never what a symbolic link there points to, and checks
// that it belongs to options.owner and holds at most options.maximumSize bytes. Nothing when no
// file is at the path (and O_CREAT was not asked for). A link, a folder, a FIFO or anything else
// that is not a regular file, a file of another user and a file over the size are refused with a
// FileError telling which; a failed system call throws a FileError with reason io.
std::optional<OpenedOwnedFile> openOwnedFile(const std::filesystem::path& path,
                                             const OwnedOpenOptions& options = {});

// Creates a new regular file at the path with exactly `mode`, whatever the umask, open with the
// given access (O_WRONLY or O_RDWR). Anything already at the path, a symbolic link included, is
// left alone and the call fails with a FileError of code errc::file_exists; links are never
// followed.
FileDescriptor createOwnedFile(const std::filesystem::path& path, mode_t mode = 0600, int access = O_WRONLY);

// The whole content of a regular file owned by the owner (the current user unless given), or
// nothing when no file is at the path. A file over maximumSize bytes, even one that grows while
// it is read, is refused.
std::optional<std::string> readOwnedFile(const std::filesystem::path& path, std::size_t maximumSize,
                                         uid_t owner = currentUserID());

// Replaces the file's content in one step: readers see the old content or the new, never a
// mixture, and after a crash the file holds one of the two. The bytes go to a new file with
// options.mode beside the destination, which is flushed to disk and renamed over it; the folder
// is flushed too. On failure the destination is untouched and no temporary file remains.
void writeOwnedFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                              const OwnedWriteOptions& options = {});

// Removes the temporary files that atomic writes of the file at `path` left beside it when they
// were cut off between writing and renaming (a crash, a kill): the regular files of this user in
// its folder named as those writes name them. Other entries are left alone, and so is the file
// itself. Call it only
// while no atomic write of that file can be under way. Answers how many were removed; a folder
// that cannot be listed removes none.
std::size_t removeInterruptedAtomicWrites(const std::filesystem::path& path);

// The same for every file in the folder and in the folders beneath it (never through a symbolic
// link): removes the regular files named as atomic writes name their temporary files. Call it
// only while no atomic write in those folders can be under way, which holds for folders that
// this program alone writes, at its start. Answers how many were removed; what cannot be listed
// or removed is passed over.
std::size_t removeInterruptedAtomicWritesBeneath(const std::filesystem::path& folder);

// Creates a file that must not exist yet, with the same guarantees as an atomic write: the name
// appears only once the complete content is on disk, so a crash or failure part-way leaves no
// file at the path and no temporary file beside it. Anything already at the path, a symbolic
// link included, is left alone and the call fails with errc::file_exists. options.owner and
// options.replacesSymbolicLink play no part.
void publishNewOwnedFile(const std::filesystem::path& path, std::string_view bytes,
                         const OwnedWriteOptions& options = {});

// Gives the regular file of the current user at `path` a second name, `newName`, in the same
// folder or another of the same file system, which must not exist yet; the name appears on disk
// at once. Both names then hold the same file, so when an atomic write later replaces one of
// them, the other keeps the content it had. Anything already at `newName` is left alone and the
// call fails with errc::file_exists; a symbolic link, anything but a regular file, or a file of
// another user at `path` is refused. Returns false, giving no name, when nothing is at `path`.
bool linkOwnedFileAsNew(const std::filesystem::path& path, const std::filesystem::path& newName);

// Appends one line, adding the final line feed when it is missing, and flushes it to disk. The
// file is created with options.mode when missing; options.maximumSize bounds the bytes appended,
// line feeds included. An append that fails after it began writing (a full disk) cuts the file
// back to its length before the append, so that it never ends in part of a line.
void appendOwnedLine(const std::filesystem::path& path, std::string_view line,
                     const OwnedWriteOptions& options = {});

// Deletes a regular file owned by the current user; nothing happens when no file is at the path.
// A symbolic link, anything but a regular file, or a file of another user is refused.
void removeOwnedFile(const std::filesystem::path& path);

} // namespace corvane::platform
