#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// What an application bundle says of itself in its "Contents/Info.plist". Nothing here throws:
// every problem gives no value.
namespace AppBundleInfo {

// The top-level dictionary of an Info.plist, read-only.
class Dictionary {
public:
    // The text stored under the key; nothing when the key is absent or holds another kind of value.
    std::optional<std::string> text(std::string_view key) const;

private:
    friend std::optional<Dictionary> info(const std::filesystem::path& bundle);
    explicit Dictionary(std::shared_ptr<void> root)
        : root_(std::move(root)) {}

    std::shared_ptr<void> root_; // the parsed property list, freed with the last copy
};

// The bundle's "Contents/Info.plist" as a dictionary, in XML or binary form; nothing when the
// file cannot be read, is not a regular file, is larger than a property list of a bundle could
// sensibly be, cannot be parsed or is not a dictionary.
std::optional<Dictionary> info(const std::filesystem::path& bundle);

// The text under "CFBundleShortVersionString" of the bundle's Info.plist; nothing when there is
// no readable dictionary or no text under that key.
std::optional<std::string> shortVersion(const std::filesystem::path& bundle);

} // namespace AppBundleInfo
} // namespace corvane
