/*
 * Carries out two settings and publishes how each change went. The login switch works
 * synchronously: setLaunchAtLogin() shows the choice, asks the login item and takes the choice
 * back when that throws. The keep-awake switch starts a coroutine on the main executor, which
 * copies the configuration out of the coordinator's snapshot, changes one flag and sends the whole
 * back. Both build their failure line from the same prefix.
 */
#include "app/settings/GeneralSettingsModel.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "engine/continuation/ContinuationReasons.hpp"
#include "platform/LoginItem.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

constexpr std::string_view saveFailurePrefix = "Couldn\u2019t save: ";

} // namespace

std::shared_ptr<GeneralSettingsModel>
GeneralSettingsModel::create(std::shared_ptr<platform::LoginItem> loginItem,
                             std::shared_ptr<ContinuationCoordinator> coordinator,
                             asio::any_io_executor main) {
    return std::make_shared<GeneralSettingsModel>(Token{}, std::move(loginItem), std::move(coordinator),
                                                  std::move(main));
}

// The parameter is already moved from when launchAtLogin_ is set, so it reads the member
// loginItem_; that member must stay declared before it and must not be null.
GeneralSettingsModel::GeneralSettingsModel(Token, std::shared_ptr<platform::LoginItem> loginItem,
                                           std::shared_ptr<ContinuationCoordinator> coordinator,
                                           asio::any_io_executor main)
    : loginItem_(std::move(loginItem))
    , coordinator_(std::move(coordinator))
    , main_(std::move(main))
    , launchAtLogin_(loginItem_->isEnabled()) {}

void GeneralSettingsModel::setLaunchAtLogin(bool enabled) {
    // Published before the item is asked, so the early return below leaves the switch on the
    // user's choice and the status line as it was.
    launchAtLogin_.set(enabled);
    // Already in that state (the user may have changed it elsewhere): nothing to do.
    if (loginItem_->isEnabled() == enabled)
        return;
    try {
        loginItem_->setEnabled(enabled);
        loginStatus_.set(std::string("Saved"));
    } catch (const std::exception& error) {
        loginStatus_.set(std::string(saveFailurePrefix) + error.what());
        // The switch shows what is in force.
        launchAtLogin_.set(loginItem_->isEnabled());
    }
}

void GeneralSettingsModel::saveKeepAwake(bool enabled) {
    // The task owns the coordinator but not the model: when the model goes away meanwhile the
    // command is still sent, and only the status line is dropped.
    asio::co_spawn(
        main_,
        [weak = weak_from_this(), coordinator = coordinator_, enabled]() -> asio::awaitable<void> {
            const auto& snapshot = coordinator->snapshot().get();
            if (!snapshot)
                co_return;
            // A copy, so the other settings go out as the snapshot had them.
            ContinuationConfiguration configuration = snapshot->configuration;
            configuration.keepAwakeOnAC = enabled;
            std::optional<std::string> failure;
            try {
                // A named value: GCC 12 destroys a temporary in an awaited call's arguments twice.
                const WorkerCommand command = workerCommand::Configure{std::move(configuration)};
                co_await coordinator->send(command);
            } catch (...) {
                failure = std::string(saveFailurePrefix) +
                          continuation::failureDescription(std::current_exception());
            }
            if (const auto model = weak.lock())
                model->awakeStatus_.set(failure.value_or("Saved"));
        },
        asio::detached);
}

} // namespace corvane
