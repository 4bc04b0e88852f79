#pragma once

#include "kit/ChangeSignal.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class ContinuationCoordinator;

namespace platform {
class LoginItem;
}

// The state of the General page: the "Open at login" switch over the login item, and the
// keep-awake switch, which changes the worker's continuation configuration through the
// coordinator. Each keeps the outcome of its last change as a line. Main thread only; its task
// holds it weakly, so create it with create().
class GeneralSettingsModel final : public std::enable_shared_from_this<GeneralSettingsModel> {
    struct Token {};

public:
    static std::shared_ptr<GeneralSettingsModel> create(std::shared_ptr<platform::LoginItem> loginItem,
                                                        std::shared_ptr<ContinuationCoordinator> coordinator,
                                                        boost::asio::any_io_executor main);
    GeneralSettingsModel(Token, std::shared_ptr<platform::LoginItem> loginItem,
                         std::shared_ptr<ContinuationCoordinator> coordinator,
                         boost::asio::any_io_executor main);

    // Whether the switch shows "Open at login" on: the login item's state when the page was made,
    // then the user's choice, set back to the item's state after a refusal.
    const Published<bool>& launchAtLogin() const { return launchAtLogin_; }
    // None until a change of "Open at login" registers or removes the login item; then "Saved",
    // or "Couldn’t save: " and the reason.
    const Published<std::optional<std::string>>& loginStatus() const { return loginStatus_; }
    // None until the keep-awake switch is first changed; then "Saved" or the failure.
    const Published<std::optional<std::string>>& awakeStatus() const { return awakeStatus_; }

    // The user turned "Open at login" to `enabled`: registers or removes the login item unless
    // it already is in that state.
    void setLaunchAtLogin(bool enabled);
    // The user turned "Keep this Mac awake on AC while waiting" to `enabled`: sends the worker's
    // configuration with the change, when there is a snapshot to take it from.
    void saveKeepAwake(bool enabled);

private:
    std::shared_ptr<platform::LoginItem> loginItem_;
    std::shared_ptr<ContinuationCoordinator> coordinator_;
    boost::asio::any_io_executor main_;
    Published<bool> launchAtLogin_;
    Published<std::optional<std::string>> loginStatus_{std::nullopt};
    Published<std::optional<std::string>> awakeStatus_{std::nullopt};
};

} // namespace corvane
