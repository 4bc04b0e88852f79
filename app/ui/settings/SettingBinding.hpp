#pragma once

#include "domain/approval/AppSettings.hpp"
#include "kit/ChangeSignal.hpp"

#include <QObject>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>

class QAbstractButton;

namespace corvane {
class AppRuntime;
}

namespace corvane::ui {

class NumberBox;

// Ties a control to the settings in force: the control shows what they hold, and a change by
// the user is saved through the runtime's one save path. The control keeps no value of its own:
// after a refused or failed save, or while the application stops, it shows the value still in
// force. The runtime and the control outlive the binding.
class SettingBinding {
public:
    template <class T>
    using Read = std::function<T(const AppSettings&)>;
    template <class T>
    using Write = std::function<boost::asio::awaitable<bool>(T)>;

    // A switch over one Bool field.
    SettingBinding(QAbstractButton& control, std::shared_ptr<AppRuntime> runtime,
                   boost::asio::any_io_executor main, bool AppSettings::*field);
    // A number box over one Int field: each value the user commits is saved.
    SettingBinding(NumberBox& control, std::shared_ptr<AppRuntime> runtime, boost::asio::any_io_executor main,
                   std::int64_t AppSettings::*field);
    // A switch with its own reading of the settings and its own save.
    SettingBinding(QAbstractButton& control, std::shared_ptr<AppRuntime> runtime,
                   boost::asio::any_io_executor main, Read<bool> read, Write<bool> write);

    ~SettingBinding();
    SettingBinding(const SettingBinding&) = delete;
    SettingBinding& operator=(const SettingBinding&) = delete;

private:
    void save(boost::asio::awaitable<bool> saving);

    std::shared_ptr<AppRuntime> runtime_;
    boost::asio::any_io_executor main_;
    std::function<void()> show_; // puts the value in force into the control
    ChangeSignal::Connection settingsChanged_;
    QMetaObject::Connection edited_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvane::ui
