#pragma once

#include "domain/approval/AppSettings.hpp"
#include "kit/ChangeSignal.hpp"
#include "platform/async/WaitQueue.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class SaveFailureTracker;

namespace platform {
class UserDefaults;
}

// Every change of the user's settings: an edit is applied to a copy of the settings in use,
// clamped, saved and only then put in use. The save runs on a serial executor of its own off
// the main thread, so a slow disk never holds up the windows; edits are committed one at a
// time, in the order they were asked for, each on top of the value the one before left.
//
// Main thread only; the edits' results come back there. Every save's outcome also goes to the
// shared save-failure tracker, so that a failed one is shown and can be tried again.
class SettingsEditor final : public std::enable_shared_from_this<SettingsEditor> {
public:
    static constexpr std::string_view savedMessage = "Saved";
    static constexpr std::string_view savingMessage = "Saving\u2026";
    static constexpr std::string_view saveFailedMessage =
        "Couldn\u2019t save. Your previous setting is still in use.";

    using Edit = std::function<void(AppSettings&)>;
    // Runs an operation again on the main thread, for the save-failure tracker's Try Again.
    using Retry = std::function<void()>;

    // Whether a saved edit is put to use by the runtime at once (saved() tells it), or by the
    // caller itself, at its own points.
    enum class Application { now, byCaller };
    // Whether the save message confirms a saved edit ("Saving…", then "Saved"), or only a failed
    // save changes it: an edit that Corvane makes for itself (a value adopted at start-up) is no
    // change of the user's to confirm.
    enum class Confirmation { shown, onFailure };

    // `loaded` is the value in use at first; saves go to `defaults` on a strand of `background`.
    SettingsEditor(boost::asio::any_io_executor main, const boost::asio::any_io_executor& background,
                   std::shared_ptr<platform::UserDefaults> defaults, AppSettings loaded,
                   std::shared_ptr<SaveFailureTracker> saveFailures);
    ~SettingsEditor();
    SettingsEditor(const SettingsEditor&) = delete;
    SettingsEditor& operator=(const SettingsEditor&) = delete;

    // Commits one edit: true when the edited value is in use, also when it changed nothing (then
    // nothing is saved and the feedback stays as it is); false when it could not be saved (the
    // previous value stays in use and the feedback says so) or the editor is closed. A failure's
    // Try Again runs `retry`, by default this same edit again, unless a later edit has been
    // committed meanwhile. The editor must outlive the call.
    boost::asio::awaitable<bool> update(Edit edit, Application application = Application::now,
                                        Retry retry = {}, Confirmation confirmation = Confirmation::shown);

    // From here on every edit is refused, those waiting for their turn too; a save under way
    // still finishes.
    void close();
    // Waits until no edit is being committed any more.
    boost::asio::awaitable<void> settled();

    // Told after every save of an edit made with Application::now, once settings() holds it.
    ChangeSignal& applicationDue() { return applicationDue_; }

    const Published<AppSettings>& settings() const { return settings_; }
    const Published<std::string>& saveMessage() const { return saveMessage_; }
    const Published<std::optional<std::string>>& saveError() const { return saveError_; }
    // The value whose save failed last; none after a success.
    const std::optional<AppSettings>& failedSettings() const { return failedSettings_; }

private:
    class Turn;

    // Waits until the edits asked for earlier are committed; a Turn passes it on.
    boost::asio::awaitable<void> waitForTurn();
    void passTurn();
    boost::asio::awaitable<bool> commit(const Edit& edit, Application application, const Retry& retry,
                                        Confirmation confirmation);
    static boost::asio::awaitable<void> store(std::shared_ptr<platform::UserDefaults> defaults,
                                              AppSettings settings);

    boost::asio::any_io_executor main_;
    boost::asio::strand<boost::asio::any_io_executor> storeStrand_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<SaveFailureTracker> saveFailures_;

    Published<AppSettings> settings_;
    Published<std::string> saveMessage_{std::string(savedMessage)};
    Published<std::optional<std::string>> saveError_;
    std::optional<AppSettings> failedSettings_;
    ChangeSignal applicationDue_;

    bool closed_ = false;
    bool committing_ = false;
    std::uint64_t edits_ = 0; // counts the edits committed, saved or not
    WaitQueue turns_;         // edits waiting for their turn, in the order they were asked for
    WaitQueue idle_;          // waiting until no edit is committed
};

} // namespace corvane
