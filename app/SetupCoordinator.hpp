#pragma once

#include "app/services/AutomationPermission.hpp"
#include "kit/ChangeSignal.hpp"
#include "storage/installers/ClaudeHookInstaller.hpp"
#include "storage/installers/HelperInstaller.hpp"
#include "storage/paths/AppPaths.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

namespace platform {
class Logger;
}

// The model behind the Claude Code setup page, the About page and the dashboard: whether Claude
// Code's permission hook is installed, the install plan under review, the installed hook tool's
// self-test, whether iTerm2 may be scripted, and Corvane 1.0's leftover files. Every outcome the
// user should read goes into message().
//
// Main thread only. Operations return at once; the automation checks and the self-test run on
// the background executor (they may block) and store their results back on the main thread.
// Observers of each field are told only when its value changes. Create it with create(): the
// background work holds it weakly.
class SetupCoordinator final : public std::enable_shared_from_this<SetupCoordinator> {
    struct Token {};

public:
    // The application whose scripting permission is tracked.
    static constexpr std::string_view iTermIdentifier = "com.googlecode.iterm2";

    // Where things are: the support folder, Claude Code's settings file and the hook tool shipped
    // with the application.
    struct Locations {
        AppPaths paths;
        std::filesystem::path claudeSettings;
        std::filesystem::path bundledHelper;
        // The standard support folder and Claude Code settings, and the hook tool beside the
        // running program.
        static Locations standard();
    };

    // `hooksLog` is the application's "hooks" logger.
    static std::shared_ptr<SetupCoordinator>
    create(boost::asio::any_io_executor main, boost::asio::any_io_executor background, Locations locations,
           std::shared_ptr<platform::Logger> hooksLog, AutomationServices automation = {});
    SetupCoordinator(Token, boost::asio::any_io_executor main, boost::asio::any_io_executor background,
                     Locations locations, std::shared_ptr<platform::Logger> hooksLog,
                     AutomationServices automation);

    // Re-reads the hook state and whether 1.0's files exist; the automation status follows from
    // the background without asking the user.
    void refresh();
    // Refreshes the installed hook tool when a hook uses it: the Claude Code hook is installed
    // or outdated, or `cursorHooksNameHelper`.
    void updateHelperIfNeeded(bool cursorHooksNameHelper);
    // Asks for the scripting permission (the system may ask the user) in the background, and
    // opens the privacy settings when it was denied.
    void requestAutomation();
    // Opens the system's privacy settings where the scripting permission is given.
    void openPrivacySettings() const { automationServices_.openPrivacySettings(); }
    // Computes the install plan for review.
    void prepareHookPlan();
    // Installs the hook tool and the hook exactly as the plan under review says, then runs the
    // self-test and refreshes. A plan that differs when worked out again now is refused: the file
    // is left alone and the plan stays for another look.
    void install();
    // Puts the removal of our hook entries up for confirmation: what would be taken out, from
    // which file.
    void prepareHookRemoval();
    // Takes our entries out of Claude Code's settings once the removal was confirmed, then
    // refreshes; nothing without a removal under review.
    void removeHook();
    void cancelHookRemoval() { hookRemoval_.set(std::nullopt); }
    // Runs the installed hook tool's self-test in the background.
    void selfTest();
    // Drops the self-test's result, and the result of a test still running, once what it
    // measured changed (hook answering was switched on or off): a result is shown only for the
    // state it was measured in.
    void forgetSelfTest();
    // Deletes Corvane 1.0's files, then refreshes.
    void removeLegacyFiles();

    Published<AutomationPermission>& automation() { return automation_; }
    Published<ClaudeHookInstaller::State>& hookState() { return hookState_; }
    Published<std::optional<HookInstallPlan>>& hookPlan() { return hookPlan_; }
    // The removal waiting for the user's confirmation: the entries of ours in the settings file.
    Published<std::optional<HookInstallPlan>>& hookRemoval() { return hookRemoval_; }
    Published<std::optional<bool>>& selfTestPassed() { return selfTestPassed_; }
    Published<std::optional<std::string>>& message() { return message_; }
    Published<bool>& legacyDataPresent() { return legacyDataPresent_; }

    const AppPaths& paths() const { return paths_; }
    const ClaudeHookInstaller& installer() const { return installer_; }
    const HelperInstaller& helper() const { return helper_; }

private:
    // Runs `work` on the background executor and hands its result to `store` on the main thread,
    // while this coordinator still exists.
    template <class Work, class Store>
    void inBackground(Work work, Store store);

    boost::asio::any_io_executor main_;
    boost::asio::any_io_executor background_;
    AppPaths paths_;
    ClaudeHookInstaller installer_;
    HelperInstaller helper_;
    std::shared_ptr<platform::Logger> hooksLog_;
    AutomationServices automationServices_;

    Published<AutomationPermission> automation_{AutomationPermission::unknown};
    Published<ClaudeHookInstaller::State> hookState_{ClaudeHookInstaller::State::notInstalled};
    Published<std::optional<HookInstallPlan>> hookPlan_;
    Published<std::optional<HookInstallPlan>> hookRemoval_;
    Published<std::optional<bool>> selfTestPassed_;
    // Counts the self-tests begun and forgotten: a test's result is stored only while it is the
    // latest.
    std::uint64_t selfTestRound_ = 0;
    Published<std::optional<std::string>> message_;
    Published<bool> legacyDataPresent_{false};
};

} // namespace corvane
