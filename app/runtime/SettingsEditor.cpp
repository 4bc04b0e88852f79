/*
 * Applies edits to the application's settings one at a time, each on top of the outcome of the one
 * before. An edit waits for its turn, changes a copy of the current settings, and has that copy
 * saved on the store's strand. The copy replaces the published settings only once the save
 * succeeds, so a failed save leaves the old values in force. The flag committing_ marks the turn
 * as taken, and a Turn object hands it on when the edit ends.
 */
#include "app/runtime/SettingsEditor.hpp"

#include "kit/SaveFailureTracker.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/async/RunOn.hpp"
#include "storage/SettingsStore.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <exception>

namespace corvane {

namespace asio = boost::asio;

// The current edit's hold on the editor: it keeps the editor alive while the edit is committed
// and passes the turn on however the edit ends.
class SettingsEditor::Turn {
public:
    explicit Turn(std::shared_ptr<SettingsEditor> editor)
        : editor_(std::move(editor)) {}
    ~Turn() { editor_->passTurn(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    std::shared_ptr<SettingsEditor> editor_;
};

SettingsEditor::SettingsEditor(asio::any_io_executor main, const asio::any_io_executor& background,
                               std::shared_ptr<platform::UserDefaults> defaults, AppSettings loaded,
                               std::shared_ptr<SaveFailureTracker> saveFailures)
    : main_(std::move(main))
    , storeStrand_(asio::make_strand(background))
    , defaults_(std::move(defaults))
    , saveFailures_(std::move(saveFailures))
    , settings_(std::move(loaded)) {}

SettingsEditor::~SettingsEditor() = default;

asio::awaitable<bool> SettingsEditor::update(Edit edit, Application application, Retry retry,
                                             Confirmation confirmation) {
    if (closed_)
        co_return false;
    co_await waitForTurn();
    const Turn turn(shared_from_this());
    // The editor may have been closed during the wait. Returning here still destroys the turn, so
    // edits queued behind this one wake and are refused as well.
    if (closed_)
        co_return false;
    co_return co_await commit(edit, application, retry, confirmation);
}

asio::awaitable<bool> SettingsEditor::commit(const Edit& edit, Application application, const Retry& retry,
                                             Confirmation confirmation) {
    // Counted before the comparison below, so even an edit that changes nothing outdates an
    // earlier retry: if edit 4 fails and edit 5 follows, Try Again for 4 finds edits_ at 5 and
    // repeats nothing.
    const std::uint64_t number = ++edits_;
    AppSettings candidate = settings_.get();
    edit(candidate);
    // Clamping comes before the comparison, so an edit whose values are clamped back to the
    // current ones counts as no change and saves nothing.
    candidate = candidate.clamped();
    if (candidate == settings_.get())
        co_return true;
    if (confirmation == Confirmation::shown)
        saveMessage_.set(std::string(savingMessage));
    std::exception_ptr failure;
    try {
        co_await runOn(storeStrand_, store(defaults_, candidate));
    } catch (...) {
        failure = std::current_exception();
    }
    // Try Again repeats the operation (by default this edit) unless a later edit has taken its
    // place meanwhile: that one stands for what the user wants now, and nothing is left to repeat.
    SettingsEditor::Retry repeat = retry;
    if (!repeat) {
        repeat = [editor = weak_from_this(), main = main_, edit, application] {
            if (const auto self = editor.lock())
                asio::co_spawn(main, self->update(edit, application), asio::detached);
        };
    }
    saveFailures_->record(failure, [editor = weak_from_this(), number, repeat] {
        const auto self = editor.lock();
        if (!self)
            return;
        if (self->edits_ == number)
            repeat();
        else
            self->saveFailures_->record(nullptr, nullptr);
    });
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            saveError_.set(std::string(error.what()));
        } catch (...) {
            saveError_.set(std::string("Unknown error"));
        }
        failedSettings_ = candidate;
        saveMessage_.set(std::string(saveFailedMessage));
        co_return false;
    }
    saveError_.set(std::nullopt);
    failedSettings_.reset();
    // A quiet edit also replaces the message of an earlier failure, which would otherwise outlast
    // the save that succeeded.
    if (confirmation == Confirmation::shown || saveMessage_.get() == saveFailedMessage)
        saveMessage_.set(std::string(savedMessage));
    // Set before the notification, so that whoever applies the change reads the new settings.
    settings_.set(candidate);
    if (application == Application::now)
        applicationDue_.notify();
    co_return true;
}

asio::awaitable<void> SettingsEditor::store(std::shared_ptr<platform::UserDefaults> defaults,
                                            AppSettings settings) {
    SettingsStore(*defaults).save(settings);
    co_return;
}

// Returns at once when no edit is under way; otherwise it waits until the queued edits have ended
// too, as idle_ is woken only when nobody takes the turn.
asio::awaitable<void> SettingsEditor::settled() {
    if (committing_)
        co_await idle_.wait();
}

asio::awaitable<void> SettingsEditor::waitForTurn() {
    if (committing_) {
        // passTurn() hands the turn over with committing_ still set.
        co_await turns_.wait();
        co_return;
    }
    committing_ = true;
}

// An edit already committing still runs to its end.
void SettingsEditor::close() {
    closed_ = true;
}

void SettingsEditor::passTurn() {
    // The next edit holds the turn from here; committing_ stays set.
    if (turns_.wakeOne())
        return;
    committing_ = false;
    idle_.wakeAll();
}

} // namespace corvane
