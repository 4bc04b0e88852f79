#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The user's small per-application preferences store: values under text keys, changed in memory
// at once and written to disk by synchronize().
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The data stored under the key; nothing when the key is absent or holds another kind of value.
    virtual std::optional<std::string> data(std::string_view key) const = 0;
    virtual void setData(std::string_view key, std::string_view bytes) = 0;
    virtual void remove(std::string_view key) = 0;
    // Writes the values to disk; false when that failed.
    virtual bool synchronize() = 0;
};

// Preferences kept as one JSON object in a private file (0600, replaced atomically). Data values
// are JSON strings, so they must be UTF-8 text (setData throws std::invalid_argument for other
// bytes and changes nothing). An unreadable or damaged file reads as empty and
// is replaced by the next synchronize().
class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(std::filesystem::path file);
    ~FileUserDefaults() override;

    // $XDG_CONFIG_HOME/Corvane/defaults.json, or ~/.config/Corvane/defaults.json.
    static std::filesystem::path standardFile();

    std::optional<std::string> data(std::string_view key) const override;
    void setData(std::string_view key, std::string_view bytes) override;
    void remove(std::string_view key) override;
    bool synchronize() override;

private:
    struct Values;
    std::filesystem::path file_;
    std::unique_ptr<Values> values_;
};

} // namespace corvane::platform
