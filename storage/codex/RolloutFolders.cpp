#include "storage/codex/RolloutFolders.hpp"

#include "platform/files/DirectoryStream.hpp"
#include "storage/codex/RolloutFile.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

using Directory = platform::DirectoryStream;

// The type of the entry itself (DT_DIR, DT_LNK, …), not of what a link leads to.
unsigned char typeOf(const platform::FileDescriptor& folder, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type;
    // Some file systems do not report the type in the listing.
    struct stat status {};
    if (::fstatat(folder.get(), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    return S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
}

} // namespace

bool RolloutFolders::walk(Date now, const Visit& visit) {
    ++walks_;
    std::error_code error;
    const platform::FileDescriptor root =
        platform::FileDescriptor::open(root_, O_RDONLY | O_DIRECTORY, 0, error);
    const Listing* listing = root ? listingOf(root, root_.native(), now) : nullptr;
    if (!listing)
        return false;
    visitFolder(root, *listing, now, visit);
    // Folders that are gone (or no longer reached) are not kept.
    std::erase_if(listings_, [this](const auto& entry) { return entry.second.walked != walks_; });
    return true;
}

std::vector<std::string> RolloutFolders::folders() const {
    std::vector<std::string> paths;
    paths.reserve(listings_.size());
    for (const auto& entry : listings_)
        paths.push_back(entry.first);
    return paths;
}

void RolloutFolders::visitFolder(const platform::FileDescriptor& folder, const Listing& listing, Date now,
                                 const Visit& visit) {
    for (const Entry& entry : listing.entries) {
        if (entry.rollout)
            visit(Rollout{.folder = folder, .name = entry.name, .path = entry.path, .link = entry.link});
        if (!entry.folder)
            continue;
        std::error_code error;
        // Never through a link put in the folder's place since it was listed.
        const platform::FileDescriptor inner = platform::FileDescriptor::openAt(
            folder, entry.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, error);
        if (!inner)
            continue;
        // The map keeps its elements in place as it grows, so `listing` stays valid.
        if (const Listing* below = listingOf(inner, entry.path, now))
            visitFolder(inner, *below, now, visit);
    }
}

const RolloutFolders::Listing* RolloutFolders::listingOf(const platform::FileDescriptor& folder,
                                                         const std::string& path, Date now) {
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0)
        return nullptr;
    const platform::FileStamp stamp = platform::FileStamp::of(status);
    Listing& listing = listings_[path];
    listing.walked = walks_;
    if (listing.kept && listing.stamp == stamp)
        return &listing;

    listing = Listing{.stamp = stamp, .entries = {}, .kept = false, .walked = walks_};
    // The listing reads through a descriptor of its own, which it closes.
    const Directory directory(::fdopendir(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0)));
    if (!directory) {
        listings_.erase(path);
        return nullptr;
    }
    // Reading the listing moves the shared offset; start at the beginning whatever it was.
    ::rewinddir(directory.get());
    bool complete = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            // A folder that fails part-way is listed as far as it was read, and read again next time.
            complete = errno == 0;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const unsigned char type = typeOf(folder, *entry);
        const bool inner = type == DT_DIR;
        const bool rollout = isRolloutFileName(name);
        if (!inner && !rollout)
            continue;
        Entry& added = listing.entries.emplace_back(Entry{.name = std::string(name),
                                                          .path = {},
                                                          .folder = inner,
                                                          .rollout = rollout,
                                                          .link = type == DT_LNK});
        added.path.reserve(path.size() + 1 + name.size());
        added.path.append(path).append(1, '/').append(name);
    }
    listing.kept = complete && modificationDate(status).advanced(settling) <= now;
    return &listing;
}

} // namespace corvane
