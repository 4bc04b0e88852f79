// The preferences file as the application reads it when it starts: any bytes at its place read
// without a crash, as its values or as nothing, with every typed reading answering; what was read
// is written back unchanged along with a new value; a file over the size bound reads as nothing.
#include "fuzz/FuzzCheck.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/log/Logger.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {
namespace {

class QuietLog final : public platform::Logger {
public:
    void log(platform::LogLevel, std::string_view) override {}
};

// One private folder for the whole run, removed when the run ends. It is in memory where the
// system offers a memory file system, since every save flushes the file and its folder to disk.
class Folder {
public:
    Folder() {
        std::error_code absent;
        const std::filesystem::path memory = "/dev/shm";
        const std::filesystem::path base =
            std::filesystem::is_directory(memory, absent) ? memory : std::filesystem::temp_directory_path();
        std::string pattern = (base / "corvane-fuzz-XXXXXX").string();
        fuzz::require(::mkdtemp(pattern.data()) != nullptr, "a private folder for the file");
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

void readEveryKind(const platform::UserDefaults& defaults, std::string_view key) {
    (void)defaults.contains(key);
    (void)defaults.data(key);
    (void)defaults.boolean(key);
    (void)defaults.integer(key);
    (void)defaults.stringArray(key);
    (void)defaults.stringDictionary(key);
}

} // namespace
} // namespace corvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    static const Folder folder;
    static const auto log = std::make_shared<QuietLog>();
    const std::filesystem::path file = folder.path / "defaults.json";
    // Each input starts alone: an unreadable file that a save keeps beside the preferences
    // ("defaults-unreadable.json") belongs to its own input.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        std::filesystem::remove(entry.path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    platform::FileUserDefaults defaults(file, log);
    for (const std::string_view key : {"settings.v2", "automationPaused", "a", ""})
        readEveryKind(defaults, key);
    const std::optional<std::string> settings = defaults.data("settings.v2");
    if (size > platform::FileUserDefaults::maximumFileSize)
        fuzz::require(!defaults.contains("settings.v2"), "a file over the bound is not read");

    defaults.setData("fuzz.key", "value");
    fuzz::require(defaults.synchronize(), "the preferences are saved");
    const platform::FileUserDefaults reread(file, log);
    fuzz::require(reread.data("settings.v2") == settings, "what was read is written back unchanged");
    fuzz::require(reread.data("fuzz.key") == "value", "a new value is saved");
    return 0;
}
