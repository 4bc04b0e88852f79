#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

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
    const std::filesystem::path* shownFile() const noexcept {
        return shown_ && shown_->file ? &*shown_->file : nullptr;
    }

    // What that file is to the work that failed, told beside the sentence with it ("the legacy
    // log being imported"), and also after a sentence that names the file itself; empty when the
    // file is told by its name alone.
    std::string_view shownRole() const noexcept { return shown_ ? std::string_view(shown_->role) : ""; }

    // Records the file the failure is about; an error that already has one keeps it, since the
    // code nearest the file knows it best.
    void setFile(const std::filesystem::path& file) {
        if (!file_)
            file_ = std::make_shared<const std::filesystem::path>(file);
    }

    // Names the file for the user, with its `role` when one is given, and records it as the file
    // the failure is about when none is. The first call decides what the user is told, for the
    // same reason: an error that already names a file, in its sentence or beside it, keeps it,
    // and a sentence that names the file itself takes only the role.
    void showFile(const std::filesystem::path& file, std::string_view role = {}) {
        if (!shown_) {
            shown_ = std::make_shared<const Shown>(
                Shown{namesFileInSentence_ ? std::nullopt : std::optional(file), std::string(role)});
        }
        setFile(file);
    }

protected:
    // For a sentence that names the file itself: the user is told of no file beside it.
    void namesFileInSentence() noexcept { namesFileInSentence_ = true; }

private:
    // What the user is told beside the sentence.
    struct Shown {
        std::optional<std::filesystem::path> file;
        std::string role;
    };

    // Shared, so that copying the error, as throwing may, never fails.
    std::shared_ptr<const std::filesystem::path> file_;
    std::shared_ptr<const Shown> shown_;
    bool namesFileInSentence_ = false;
};

// Runs the work and lets every Error it throws name the file to the user, with what the file is
// to the work when `role` is given (Error::showFile), unchanged otherwise.
template <typename Work>
decltype(auto) withFileContext(const std::filesystem::path& file, std::string_view role, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (Error& error) {
        error.showFile(file, role);
        throw;
    }
}

template <typename Work>
decltype(auto) withFileContext(const std::filesystem::path& file, Work&& work) {
    return withFileContext(file, {}, std::forward<Work>(work));
}

} // namespace corvane
