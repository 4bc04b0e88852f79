// The settings editor saves off the main thread and commits edits one at a time, in order.
#include "app/runtime/SettingsEditor.hpp"
#include "domain/json/Codec.hpp"
#include "kit/SaveFailureTracker.hpp"
#include "platform/UserDefaults.hpp"
#include "storage/SettingsStore.hpp"
#include "tests/app/AppTestSupport.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/support/RecordingLogger.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace corvane::settingsEditorTests {
namespace {

namespace asio = boost::asio;
using testing::drain;
using testing::runUntil;

// Preferences whose writes to disk wait until the test lets them go, and can be made to fail.
class HeldUserDefaults final : public platform::UserDefaults {
public:
    // Touches only the values in memory; the disk copy follows at the next successful
    // synchronize().
    void remove(std::string_view key) override {
        const std::lock_guard lock(mutex_);
        values_.erase(std::string(key));
    }

    // Blocks the calling thread until release() has granted a permit, then uses up that permit.
    // The wait gives up the mutex, so the main thread can still read, write and release meanwhile.
    bool synchronize() override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        // Nothing in this class waits for the higher waiting_ count; a test sees it by polling
        // writeWaiting().
        changed_.notify_all();
        // Permits are counted, so a release() that comes before its write is not lost, and the
        // condition holds a thread that wakes without one.
        changed_.wait(lock, [this] { return released_ > 0; });
        --released_;
        --waiting_;
        // The first write to pass the wait takes the failure and resets it. The disk copy then
        // keeps its earlier content, while the values in memory keep the new one.
        if (failNext_) {
            failNext_ = false;
            return false;
        }
        disk_ = values_;
        return true;
    }

    // Lets one waiting write go on; it fails when `fails`.
    void release(bool fails = false) {
        const std::lock_guard lock(mutex_);
        // Each call sets the flag anew, so a release(true) has to be taken up by its write before
        // the next release() comes, or the failure is lost.
        failNext_ = fails;
        ++released_;
        changed_.notify_all();
    }
    // Counts only writes that no permit covers yet. Right after release() the old write may still
    // be asleep: 1 waiting against 1 released gives false. Once it has left and the next write
    // arrives, 1 against 0 gives true, so a test cannot mistake the old write for the new one.
    bool writeWaiting() {
        const std::lock_guard lock(mutex_);
        return waiting_ > released_;
    }
    // The settings as the last successful write left them on disk.
    std::optional<AppSettings> onDisk() {
        const std::lock_guard lock(mutex_);
        const auto found = disk_.find(std::string(SettingsStore::key));
        if (found == disk_.end())
            return std::nullopt;
        // The stored value is a JSON string that itself contains the encoded settings, hence the
        // two steps.
        return json::decodeText<AppSettings>(found->second.get<std::string>());
    }

protected:
    std::optional<nlohmann::json> value(std::string_view key) const override {
        const std::lock_guard lock(mutex_);
        const auto found = values_.find(std::string(key));
        if (found == values_.end())
            return std::nullopt;
        return found->second;
    }
    void setValue(std::string_view key, nlohmann::json stored) override {
        const std::lock_guard lock(mutex_);
        values_[std::string(key)] = std::move(stored);
    }

private:
    // Mutable because the const value() has to lock it too; it guards every field below.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // What readers of the preferences see at once, whether or not it was written; disk_ is the
    // copy made by the last successful synchronize().
    std::map<std::string, nlohmann::json> values_;
    std::map<std::string, nlohmann::json> disk_;
    int waiting_ = 0;
    int released_ = 0;
    bool failNext_ = false;
};

// Runs the editor with its two executors apart: main moves only when the test drives it, while a
// save blocks the pool's thread inside synchronize(). A test therefore decides when each save ends
// and can look at the state in between.
struct EditorFixture : ::testing::Test {
    asio::io_context main;
    // With one thread, at most one write can be held in synchronize() at a time.
    asio::thread_pool background{1};
    std::shared_ptr<HeldUserDefaults> defaults = std::make_shared<HeldUserDefaults>();
    std::shared_ptr<SaveFailureTracker> saveFailures = std::make_shared<SaveFailureTracker>(
        [] { return std::chrono::system_clock::now(); }, std::make_shared<testing::RecordingLogger>());
    std::shared_ptr<SettingsEditor> editor = std::make_shared<SettingsEditor>(
        main.get_executor(), background.get_executor(), defaults, AppSettings(), saveFailures);
    int applications = 0;
    ChangeSignal::Connection applicationConnection =
        editor->applicationDue().connect([this] { ++applications; });
    std::vector<std::string> feedback;
    ChangeSignal::Connection feedbackConnection =
        editor->saveMessage().changed().connect([this] { feedback.push_back(editor->saveMessage().get()); });

    // Permits are kept until used, so up to four writes can still get through, even ones that
    // reach synchronize() only during the join. Without them the join would never return.
    void TearDown() override {
        // Nothing may wait on the pool when it is joined.
        for (int write = 0; write < 4; ++write)
            defaults->release();
        background.join();
    }

    // Hands back a handle with done and value instead of waiting, so a test can line up a second
    // edit while the first is still open.
    std::shared_ptr<testing::Spawned<bool>> edit(SettingsEditor::Edit change) {
        return testing::spawn(main, editor->update(std::move(change)));
    }
};

TEST_F(EditorFixture, ASaveThatBlocksLeavesTheMainThreadFreeAndLaterEditsWaitTheirTurn) {
    const auto countdown = edit([](AppSettings& settings) { settings.countdownSeconds = 9; });
    const auto poll = edit([](AppSettings& settings) { settings.pollSeconds = 3; });
    // From here the first save holds the pool's thread and the second edit has not begun its own.
    ASSERT_TRUE(runUntil(main, [&] { return defaults->writeWaiting(); }));

    // The main thread runs other work while the save waits on the disk.
    bool posted = false;
    asio::post(main, [&] { posted = true; });
    drain(main);
    EXPECT_TRUE(posted);
    EXPECT_FALSE(countdown->done);
    EXPECT_EQ(editor->saveMessage().get(), "Saving\u2026");
    EXPECT_EQ(editor->settings().get(), AppSettings()); // not in use before it is saved

    defaults->release();
    // Waiting for both conditions shows the handover: the first edit has reported its result and
    // the second one's save has reached the disk step.
    ASSERT_TRUE(runUntil(main, [&] { return countdown->done && defaults->writeWaiting(); }));
    EXPECT_TRUE(*countdown->value);
    EXPECT_EQ(editor->settings().get().countdownSeconds, 9);
    EXPECT_FALSE(poll->done);

    // The second edit was made on top of the first.
    defaults->release();
    ASSERT_TRUE(runUntil(main, [&] { return poll->done; }));
    EXPECT_TRUE(*poll->value);
    EXPECT_EQ(defaults->onDisk()->countdownSeconds, 9);
    EXPECT_EQ(defaults->onDisk()->pollSeconds, 3.0);
    // One application for each of the two saved edits.
    EXPECT_EQ(applications, 2);
    EXPECT_EQ(editor->saveMessage().get(), "Saved");
}

TEST_F(EditorFixture, AFailedSaveIsReportedTrackedAndLeavesNoTraceInTheNextEdit) {
    const auto countdown = edit([](AppSettings& settings) { settings.countdownSeconds = 9; });
    const auto poll = edit([](AppSettings& settings) { settings.pollSeconds = 3; });
    ASSERT_TRUE(runUntil(main, [&] { return defaults->writeWaiting(); }));
    defaults->release(true);
    ASSERT_TRUE(runUntil(main, [&] { return countdown->done && defaults->writeWaiting(); }));
    EXPECT_FALSE(*countdown->value);
    // The next edit's save has begun meanwhile.
    EXPECT_EQ(feedback, (std::vector<std::string>{
                            "Saving\u2026", "Couldn\u2019t save. Your previous setting is still in use.",
                            "Saving\u2026"}));
    // The rejected settings are kept apart from those in use, with the countdown of 9 that did not
    // reach the disk.
    ASSERT_TRUE(editor->failedSettings());
    EXPECT_EQ(editor->failedSettings()->countdownSeconds, 9);
    ASSERT_TRUE(saveFailures->failure());

    defaults->release();
    ASSERT_TRUE(runUntil(main, [&] { return poll->done; }));
    // Had the second edit been built on the rejected settings, its save would have carried the 9
    // along.
    EXPECT_EQ(defaults->onDisk()->countdownSeconds, AppSettings().countdownSeconds);
    EXPECT_EQ(editor->settings().get().countdownSeconds, AppSettings().countdownSeconds);
    // Only the second edit counts; a failed save asks for no application.
    EXPECT_EQ(applications, 1);
    // A later successful save clears the failure, and with it the edit Try Again would repeat.
    EXPECT_FALSE(saveFailures->failure());

    // Try Again repeats the failed edit, off the main thread like the first attempt.
    const auto timing = edit([](AppSettings& settings) { settings.countdownSeconds = 12; });
    ASSERT_TRUE(runUntil(main, [&] { return defaults->writeWaiting(); }));
    defaults->release(true);
    ASSERT_TRUE(runUntil(main, [&] { return timing->done; }));
    // retry() returns before the save it starts has an outcome, so it answers false even though
    // this attempt will succeed.
    EXPECT_FALSE(saveFailures->retry()); // not known yet
    ASSERT_TRUE(runUntil(main, [&] { return defaults->writeWaiting(); }));
    defaults->release();
    // The retry hands the test nothing to wait on, so its success is read from the tracker
    // dropping the failure.
    ASSERT_TRUE(runUntil(main, [&] { return !saveFailures->failure(); }));
    EXPECT_EQ(defaults->onDisk()->countdownSeconds, 12);
}

// A value Corvane adopts for itself is saved without a word; only its failure is told, and a
// later quiet success takes that failure's message back.
TEST_F(EditorFixture, AnEditMadeWithoutConfirmationChangesTheMessageOnlyWhenItFails) {
    using Application = SettingsEditor::Application;
    using Confirmation = SettingsEditor::Confirmation;
    // Makes an edit whose application is left to the caller and which is confirmed only on
    // failure.
    const auto quietly = [&](bool paused) {
        return testing::spawn(
            main, editor->update([paused](AppSettings& settings) { settings.automationPaused = paused; },
                                 Application::byCaller, {}, Confirmation::onFailure));
    };
    const auto adopted = quietly(false);
    ASSERT_TRUE(runUntil(main, [&] { return defaults->writeWaiting(); }));
    defaults->release();
    ASSERT_TRUE(runUntil(main, [&] { return adopted->done; }));
    EXPECT_TRUE(*adopted->value);
    EXPECT_EQ(defaults->onDisk()->automationPaused, false);
    EXPECT_TRUE(feedback.empty());
    // As feedback is empty, this is the message the editor already showed before the edit and not
    // a new confirmation.
    EXPECT_EQ(editor->saveMessage().get(), "Saved");

    const auto refused = quietly(true);
    ASSERT_TRUE(runUntil(main, [&] { return defaults->writeWaiting(); }));
    defaults->release(true);
    ASSERT_TRUE(runUntil(main, [&] { return refused->done; }));
    EXPECT_EQ(feedback,
              std::vector<std::string>{"Couldn\u2019t save. Your previous setting is still in use."});
    const auto retried = quietly(true);
    ASSERT_TRUE(runUntil(main, [&] { return defaults->writeWaiting(); }));
    defaults->release();
    ASSERT_TRUE(runUntil(main, [&] { return retried->done; }));
    // This success is announced only because a failure message was standing; the first quiet
    // success left no entry.
    EXPECT_EQ(feedback.back(), "Saved");
    EXPECT_EQ(editor->saveError().get(), std::nullopt);
}

TEST_F(EditorFixture, AClosedEditorRefusesEveryEditButFinishesTheSaveUnderWay) {
    const auto countdown = edit([](AppSettings& settings) { settings.countdownSeconds = 9; });
    const auto poll = edit([](AppSettings& settings) { settings.pollSeconds = 3; });
    ASSERT_TRUE(runUntil(main, [&] { return defaults->writeWaiting(); }));
    // Closed while the first save is held and the second edit is queued, so the two edits must end
    // differently.
    editor->close();
    const auto settled = testing::spawn(main, editor->settled());
    drain(main);
    // settled() may not complete while the held save is open, even though the editor is closed.
    EXPECT_FALSE(settled->done);

    defaults->release();
    ASSERT_TRUE(runUntil(main, [&] { return settled->done; }));
    EXPECT_TRUE(*countdown->value);
    // The queued edit ends with false instead of hanging, and the poll interval on disk stays at
    // its default.
    EXPECT_FALSE(*poll->value);
    EXPECT_EQ(defaults->onDisk()->pollSeconds, AppSettings().pollSeconds);
    // No permit is left at this point, so a save started here would block; the call returns
    // because the edit is refused before it gets that far.
    EXPECT_FALSE(
        testing::run(main, editor->update([](AppSettings& settings) { settings.hooksEnabled = false; })));
}

} // namespace
} // namespace corvane::settingsEditorTests
