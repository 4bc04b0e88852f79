#include "storage/AppBundleInfo.hpp"

#include "platform/files/FileDescriptor.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::AppBundleInfo {
namespace {

// An Info.plist holds a few dozen keys; anything near this size is not one, and reading it whole
// would only cost memory.
constexpr off_t largestPropertyList = 4 * 1024 * 1024;

// The whole content of a regular file of at most the limit's size. The file is opened without
// blocking, so a FIFO planted at the path is refused instead of stalling the reader.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::error_code error;
    const platform::FileDescriptor file =
        platform::FileDescriptor::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, error);
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > largestPropertyList)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t length = 0;
    for (;;) {
        const ssize_t count = ::read(file.get(), bytes.data() + length, bytes.size() - length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        length += static_cast<std::size_t>(count);
        if (length == bytes.size()) // grew past the limit while being read
            return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

} // namespace

std::optional<std::string> Dictionary::text(std::string_view key) const {
    const plist_t value = ::plist_dict_get_item(root_.get(), std::string(key).c_str());
    if (value == nullptr || ::plist_get_node_type(value) != PLIST_STRING)
        return std::nullopt;
    std::uint64_t length = 0;
    const char* characters = ::plist_get_string_ptr(value, &length);
    if (characters == nullptr)
        return std::nullopt;
    return std::string(characters, static_cast<std::size_t>(length));
}

std::optional<Dictionary> info(const std::filesystem::path& bundle) {
    const std::optional<std::string> bytes = readSmallFile(bundle / "Contents" / "Info.plist");
    if (!bytes || bytes->empty())
        return std::nullopt;
    plist_t root = nullptr;
    // Binary or XML, as the data's first bytes tell.
    ::plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
    if (root == nullptr)
        return std::nullopt;
    std::shared_ptr<void> owned(root, [](void* node) { ::plist_free(node); });
    if (::plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    return Dictionary(std::move(owned));
}

std::optional<std::string> shortVersion(const std::filesystem::path& bundle) {
    const std::optional<Dictionary> dictionary = info(bundle);
    return dictionary ? dictionary->text("CFBundleShortVersionString") : std::nullopt;
}

} // namespace corvane::AppBundleInfo
