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

    // The file the failure is about: the one the code that met the failure passed, or else the
    // one named on the way out (see withFileContext); null when neither knew it. The sentence
    // names it only where it tells what the system said of the file (namesFileInSentence()).
    const std::filesystem::path* file() const noexcept { return file_.get(); }

    // The file the user is told about beside the sentence (see describedWithFile): only the one
    // withFileContext named on the way out, since those are the stores whose failures the user
    // has to find by name. A fault's own file stays out of what the user is shown.
    const std::filesystem::path* shownFile() const noexcept { return shownFile_.get(); }

    // Records the file the failure is about; an error that already has one keeps it, since the
    // code nearest the file knows it best.
    void setFile(const std::filesystem::path& file) {
        if (!file_)
            file_ = std::make_shared<const std::filesystem::path>(file);
    }

    // Names the file for the user, and records it as the file the failure is about when none is;
    // an error that already names one, in its sentence or beside it, keeps it, for the same
    // reason.
    void showFile(const std::filesystem::path& file) {
        if (!shownFile_ && !namesFileInSentence_)
            shownFile_ = std::make_shared<const std::filesystem::path>(file);
        setFile(file);
    }

protected:
    // For a sentence that names the file itself: the user is told of no file beside it.
    void namesFileInSentence() noexcept { namesFileInSentence_ = true; }

private:
    // Shared, so that copying the error, as throwing may, never fails.
    std::shared_ptr<const std::filesystem::path> file_;
    std::shared_ptr<const std::filesystem::path> shownFile_;
    bool namesFileInSentence_ = false;
};

// Runs the work and lets every Error it throws name the file to the user, unchanged otherwise.
template <typename Work>
decltype(auto) withFileContext(const std::filesystem::path& file, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (Error& error) {
        error.showFile(file);
        throw;
    }
}

} // namespace corvane
