#include "platform/UserDefaults.hpp"

#include "platform/HomeDirectory.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <stdexcept>

namespace corvane::platform {

namespace {
constexpr std::size_t maximumFileSize = 4 * 1024 * 1024;
}

struct FileUserDefaults::Values {
    nlohmann::json object = nlohmann::json::object();
};

FileUserDefaults::FileUserDefaults(std::filesystem::path file)
    : file_(std::move(file)), values_(std::make_unique<Values>()) {
    try {
        if (const auto text = readOwnedFile(file_, maximumFileSize)) {
            auto object = nlohmann::json::parse(*text);
            if (object.is_object()) values_->object = std::move(object);
        }
    } catch (const std::exception&) {
        // A damaged or foreign file holds no preferences of ours.
    }
}

FileUserDefaults::~FileUserDefaults() = default;

std::filesystem::path FileUserDefaults::standardFile() {
    return configHomeDirectory() / "Corvane" / "defaults.json";
}

std::optional<std::string> FileUserDefaults::data(std::string_view key) const {
    const auto found = values_->object.find(key);
    if (found == values_->object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

void FileUserDefaults::setData(std::string_view key, std::string_view bytes) {
    nlohmann::json value = std::string(bytes);
    try {
        (void)value.dump(); // refuses bytes that are not UTF-8 text before anything changes
    } catch (const nlohmann::json::exception&) {
        throw std::invalid_argument("Only text can be stored in the preferences.");
    }
    values_->object[std::string(key)] = std::move(value);
}

void FileUserDefaults::remove(std::string_view key) { values_->object.erase(std::string(key)); }

bool FileUserDefaults::synchronize() {
    try {
        createMissingDirectories(file_.parent_path());
        writeOwnedFileAtomically(file_, values_->object.dump(2) + "\n", {.maximumSize = maximumFileSize});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace corvane::platform
