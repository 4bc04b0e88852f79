/*
 * Carries out the setup operations: settings and file work runs directly on the calling main
 * thread, while permission checks and the self-test go to the background executor and post their
 * results back. Failures while planning, installing or uninstalling are caught and become message
 * text. install() relies on the plan stored by prepareHookPlan(), and removeHook() on the one
 * stored by prepareHookRemoval(), so the prepare step has to come first. Operations that change
 * files on disk for the user end in refresh(), which leaves message_ alone, so the outcome text
 * survives it.
 */
#include "app/SetupCoordinator.hpp"

#include "platform/log/Logger.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/ProcessEnvironment.hpp"
#include "platform/process/ProcessExecutable.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <system_error>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

namespace {

// Runs the hook tool's self-test with this process's environment: it passes when the tool exits
// with status 0.
asio::awaitable<bool> helperPassesSelfTest(asio::any_io_executor executor, std::filesystem::path helper) {
    platform::ChildProcessOptions selfTest{.program = std::move(helper),
                                           .arguments = {"--self-test"},
                                           .environment = platform::processEnvironment()};
    const auto result = co_await platform::ChildProcess::run(std::move(executor), std::move(selfTest));
    co_return result.succeeded();
}

} // namespace

SetupCoordinator::Locations SetupCoordinator::Locations::standard() {
    return Locations{.paths = AppPaths::standard(),
                     .claudeSettings = ClaudeHookInstaller::standardSettingsURL(),
                     .bundledHelper = platform::runningProgramPath().parent_path() / "corvane-hook"};
}

std::shared_ptr<SetupCoordinator>
SetupCoordinator::create(asio::any_io_executor main, asio::any_io_executor background, Locations locations,
                         std::shared_ptr<platform::Logger> hooksLog, AutomationServices automation) {
    // make_shared needs a public constructor; the private Token keeps outside code from naming
    // what it takes. Shared ownership matters because inBackground() and selfTest() call
    // weak_from_this().
    return std::make_shared<SetupCoordinator>(Token{}, std::move(main), std::move(background),
                                              std::move(locations), std::move(hooksLog),
                                              std::move(automation));
}

// Three initializers read locations.paths, so it is passed without a move; the other two paths are
// each used once and can be moved from.
SetupCoordinator::SetupCoordinator(Token, asio::any_io_executor main, asio::any_io_executor background,
                                   Locations locations, std::shared_ptr<platform::Logger> hooksLog,
                                   AutomationServices automation)
    : main_(std::move(main))
    , background_(std::move(background))
    , paths_(locations.paths)
    , installer_(std::move(locations.claudeSettings), locations.paths)
    , helper_(std::move(locations.bundledHelper), locations.paths.helper())
    , hooksLog_(std::move(hooksLog))
    , automationServices_(std::move(automation)) {}

// The coordinator is locked only in the second handler, on the main thread, so a background thread
// never holds a reference whose release could destroy it there. If it is gone by then, the result
// is dropped.
template <class Work, class Store>
void SetupCoordinator::inBackground(Work work, Store store) {
    // main_ is copied into the handler because the coordinator, and its members with it, may be
    // destroyed before the work finishes.
    asio::post(background_, [weak = weak_from_this(), main = main_, work = std::move(work),
                             store = std::move(store)]() mutable {
        auto result = work();
        asio::post(main,
                   [weak = std::move(weak), store = std::move(store), result = std::move(result)]() mutable {
                       if (const auto self = weak.lock())
                           store(*self, std::move(result));
                   });
    });
}

void SetupCoordinator::refresh() {
    hookState_.set(installer_.state(paths_.helper()));
    bool present = false;
    for (const auto& location : paths_.legacyFiles()) {
        std::error_code error;
        // symlink_status examines the entry itself, so a link whose target is gone still counts as
        // a leftover. The error_code form keeps a failed lookup from throwing out of the refresh.
        if (std::filesystem::exists(std::filesystem::symlink_status(location, error))) {
            present = true;
            break;
        }
    }
    legacyDataPresent_.set(present);
    // The check function is copied into the lambda rather than reached through this, which may no
    // longer exist when the background thread calls it.
    inBackground(
        [check = automationServices_.check] { return check(iTermIdentifier, false); },
        [](SetupCoordinator& self, AutomationPermission permission) { self.automation_.set(permission); });
}

void SetupCoordinator::updateHelperIfNeeded(bool cursorHooksNameHelper) {
    // This is the state stored by the last refresh(), not a fresh look at the settings file;
    // before the first refresh it is notInstalled.
    const auto state = hookState_.get();
    const bool claudeUsesHelper =
        state == ClaudeHookInstaller::State::installed || state == ClaudeHookInstaller::State::outdated;
    if (!claudeUsesHelper && !cursorHooksNameHelper)
        return;
    try {
        if (helper_.installIfNeeded())
            hooksLog_->info("Updated the hook helper");
    } catch (const std::exception& error) {
        message_.set("Could not update the hook helper: " + std::string(error.what()));
    }
}

// Unlike the check in refresh(), a denial here also opens the privacy settings, from the store
// step and therefore on the main thread.
void SetupCoordinator::requestAutomation() {
    inBackground([check = automationServices_.check] { return check(iTermIdentifier, true); },
                 [](SetupCoordinator& self, AutomationPermission permission) {
                     self.automation_.set(permission);
                     if (permission == AutomationPermission::denied)
                         self.automationServices_.openPrivacySettings();
                 });
}

void SetupCoordinator::prepareHookPlan() {
    try {
        // When planning throws, set() is not reached: an earlier plan stays in hookPlan_ and only
        // the message changes.
        hookPlan_.set(installer_.plan(paths_.helper()));
        message_.set(std::nullopt);
    } catch (const std::exception& error) {
        message_.set(std::string(error.what()));
    }
}

void SetupCoordinator::install() {
    try {
        const auto& reviewed = hookPlan_.get();
        // The missing plan is tested first, so the comparison never dereferences an empty
        // optional. If the settings were edited after the review so that the new plan differs,
        // this throws before anything is written.
        if (!reviewed || installer_.plan(paths_.helper()) != *reviewed)
            throw HookInstallError(HookInstallError::Kind::changed);
        // The order matters: the directories, then the tool, then the hook that names it. If
        // copying the tool throws, the settings are not yet touched and do not point at a tool
        // that failed to install.
        paths_.ensureDirectories();
        helper_.installIfNeeded();
        installer_.install(paths_.helper());
    } catch (const std::exception& error) {
        message_.set(std::string(error.what()));
        // The tool may already have been replaced when a later step failed, so the state is read
        // again here too.
        refresh();
        return;
    }
    hookPlan_.set(std::nullopt);
    message_.set("Installed. Sessions started from now on use it; restart running agents to pick it up.");
    selfTest();
    refresh();
}

void SetupCoordinator::prepareHookRemoval() {
    try {
        // Uses the same planning call as prepareHookPlan(), but a separate field, so confirming a
        // removal cannot be mistaken for confirming an install.
        hookRemoval_.set(installer_.plan(paths_.helper()));
    } catch (const std::exception& error) {
        message_.set(std::string(error.what()));
    }
}

void SetupCoordinator::removeHook() {
    if (!hookRemoval_.get())
        return;
    // Cleared before the attempt, so a second call returns at once and a failed removal has to be
    // prepared again.
    hookRemoval_.set(std::nullopt);
    try {
        installer_.uninstall();
        message_.set("Removed Corvane's hook from Claude Code's settings.");
    } catch (const std::exception& error) {
        message_.set(std::string(error.what()));
    }
    refresh();
}

void SetupCoordinator::selfTest() {
    // Starting a test also outdates the one before it. If the round was 3, this test captures 4; a
    // second start makes it 5, and the first result is dropped because 4 no longer matches.
    forgetSelfTest();
    // A tool that cannot be started fails the test: the handler then gets the error and false.
    asio::co_spawn(background_, helperPassesSelfTest(background_, paths_.helper()),
                   [weak = weak_from_this(), main = main_, round = selfTestRound_](const std::exception_ptr&,
                                                                                   bool passed) {
                       // The round is compared on the main thread, where it is also changed, so
                       // the counter needs no lock.
                       asio::post(main, [weak, passed, round] {
                           const auto self = weak.lock();
                           if (self && self->selfTestRound_ == round)
                               self->selfTestPassed_.set(passed);
                       });
                   });
}

void SetupCoordinator::forgetSelfTest() {
    // A running test is not stopped; its captured round just stops matching.
    ++selfTestRound_;
    selfTestPassed_.set(std::nullopt);
}

void SetupCoordinator::removeLegacyFiles() {
    std::vector<std::string> failed;
    for (const auto& location : paths_.legacyFiles()) {
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(location, error)))
            continue;
        // The error_code form lets the loop go on after a failure, so one stubborn entry does not
        // keep the others from being deleted.
        std::filesystem::remove_all(location, error);
        if (error)
            failed.push_back(location.filename().string());
    }
    if (failed.empty()) {
        message_.set("Removed Corvane 1.0's files.");
    } else {
        // Failures "a" and "b" give "Could not remove a, b."; the separator is added only once
        // names has text.
        std::string names;
        for (const auto& name : failed)
            names += (names.empty() ? "" : ", ") + name;
        message_.set("Could not remove " + names + ".");
    }
    refresh();
}

} // namespace corvane
