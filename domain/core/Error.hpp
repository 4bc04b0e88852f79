#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvane {

// The root of every error the system throws. what() is the sentence a user may be shown.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message)
        : std::runtime_error(message) {}

    // The file the failure is about, when the code that reads or writes it said so on the way out
    // (see withFileContext); null otherwise. The sentence itself never names it.
    const std::filesystem::path* file() const noexcept { return file_.get(); }

    // Names the file; an error that already names one keeps it, since the code nearest the file
    // knows it best.
    void setFile(const std::filesystem::path& file) {
        if (!file_)
            file_ = std::make_shared<const std::filesystem::path>(file);
    }

private:
    // Shared, so that copying the error, as throwing may, never fails.
    std::shared_ptr<const std::filesystem::path> file_;
};

// Runs the work and lets every Error it throws name the file, unchanged otherwise.
template <typename Work>
decltype(auto) withFileContext(const std::filesystem::path& file, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (Error& error) {
        error.setFile(file);
        throw;
    }
}

} // namespace corvane
