/*
 * Keeps a switch or number box in step with a part of AppSettings. A user's change goes to save(),
 * which awaits the runtime's write and then runs show_; the settings' change signal runs the same
 * show_. Both paths therefore end in reading the settings, not in trusting the value the user
 * entered.
 */
#include "app/ui/settings/SettingBinding.hpp"

#include "app/runtime/AppRuntime.hpp"
#include "app/ui/settings/NumberBox.hpp"

#include <QAbstractButton>
#include <QSignalBlocker>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace corvane::ui {

namespace asio = boost::asio;

// `runtime` is copied into the delegated call, not moved: the last argument reads it too, and the
// order in which arguments are evaluated is not fixed.
SettingBinding::SettingBinding(QAbstractButton& control, std::shared_ptr<AppRuntime> runtime,
                               asio::any_io_executor main, bool AppSettings::*field)
    : SettingBinding(
          control, runtime, std::move(main), [field](const AppSettings& settings) { return settings.*field; },
          [runtime = runtime.get(), field](bool value) {
              return runtime->updateSettings(
                  [field, value](AppSettings& settings) { settings.*field = value; });
          }) {}

SettingBinding::SettingBinding(QAbstractButton& control, std::shared_ptr<AppRuntime> runtime,
                               asio::any_io_executor main, Read<bool> read, Write<bool> write)
    : runtime_(std::move(runtime))
    , main_(std::move(main)) {
    control.setCheckable(true);
    show_ = [&control, runtime = runtime_.get(), read = std::move(read)] {
        const QSignalBlocker quiet(control);
        control.setChecked(read(runtime->settings().get()));
    };
    // Only the user's clicks save: showing a value never does.
    edited_ = QObject::connect(&control, &QAbstractButton::clicked, &control,
                               [this, write = std::move(write)](bool checked) { save(write(checked)); });
    settingsChanged_ = runtime_->settings().changed().connect([this] { show_(); });
    show_();
}

SettingBinding::SettingBinding(NumberBox& control, std::shared_ptr<AppRuntime> runtime,
                               asio::any_io_executor main, std::int64_t AppSettings::*field)
    : runtime_(std::move(runtime))
    , main_(std::move(main)) {
    show_ = [&control, runtime = runtime_.get(), field] {
        control.showValue(runtime->settings().get().*field);
    };
    edited_ = control.onCommit([this, field](int value) {
        save(runtime_->updateSettings([field, value](AppSettings& settings) { settings.*field = value; }));
    });
    settingsChanged_ = runtime_->settings().changed().connect([this] { show_(); });
    show_();
}

// The connection belongs to the control, which outlives this object, and its handler calls save()
// through `this`, so it has to be cut here.
SettingBinding::~SettingBinding() {
    QObject::disconnect(edited_);
}

// The coroutine may finish after the binding is gone, so it owns a copy of show_ and holds alive_
// weakly; once that has expired, the control is left alone. For example, if 100 is still in force
// after the user commits 250, show puts 100 back.
void SettingBinding::save(asio::awaitable<bool> saving) {
    // Whatever the save's outcome, the control then shows the value in force.
    asio::co_spawn(
        main_,
        [saving = std::move(saving), show = show_,
         alive = std::weak_ptr<bool>(alive_)]() mutable -> asio::awaitable<void> {
            co_await std::move(saving);
            if (alive.lock())
                show();
        },
        asio::detached);
}

} // namespace corvane::ui
