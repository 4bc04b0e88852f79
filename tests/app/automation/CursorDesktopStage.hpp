#pragma once

#include "app/automation/CursorDesktopPlatform.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Clock.hpp"
#include "domain/cursor/CursorAccount.hpp"
#include "domain/cursor/CursorUsageQualification.hpp"
#include "platform/accessibility/WindowList.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/session/IdleClock.hpp"
#include "tests/app/automation/FakeWorkspace.hpp"
#include "tests/storage/cursor/CursorHome.hpp"
#include "tests/support/FakeAccessibility.hpp"
#include "tests/support/ManualClock.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace corvane::testing {

// A session whose readiness the test sets.
class ScriptedDesktopSession final : public platform::DesktopSession {
public:
    platform::DesktopSessionState current{
        .ownerMatches = true, .onConsole = true, .sessionLocked = false, .consoleLocked = std::nullopt};

    platform::DesktopSessionState state() const override { return current; }
    std::unique_ptr<Observation> observeSleepAndWake(std::function<void()>, std::function<void()>) override {
        return std::make_unique<Observation>();
    }
    void lock() { current.sessionLocked = true; }
};

// Idle time the test sets; nothing when it cannot be read.
class ScriptedIdleClock final : public platform::IdleClock {
public:
    std::optional<double> idle = 60.0;
    std::optional<double> idleSeconds() const override { return idle; }
};

// The window server's list as the test sets it.
class ScriptedWindowList final : public platform::WindowList {
public:
    std::vector<platform::WindowListEntry> entries;
    std::vector<platform::WindowListEntry> windows() override { return entries; }
};

// Cursor's desktop app as the desktop drivers' tests see it: a home folder with Cursor's state
// database, account and the app's bundle at a version; one running Cursor (pid 4242) from that
// bundle whose Accessibility tree is a fixture; a desktop session, an idle clock and a window list
// the test sets; and a manual clock that the fake's rules and the drivers' sleeps move.
class CursorDesktopStage {
public:
    static constexpr pid_t cursorPID = 4242;
    static constexpr std::string_view conversation = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

    explicit CursorDesktopStage(std::string_view version = "3.30.8") {
        std::filesystem::create_directories(project);
        setVersion(version);
        workspace.setRunning(std::string(cursorBundleIdentifier),
                             {platform::RunningApplication{.pid = cursorPID, .bundle = installation().app}});
        home.signIn("alice@example.com", 123, "\"123\"");
        home.workspace("ws1", "file://" + project.string());
        home.composer(localConversation(std::string(conversation), "ws1"));
        selectStored(conversation);
    }

    const CursorInstallation& installation() const { return home.installation(); }

    // The app bundle's Info.plist with the short version.
    void setVersion(std::string_view version) const {
        const auto contents = installation().app / "Contents";
        std::filesystem::create_directories(contents);
        std::ofstream(contents / "Info.plist")
            << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
            << "<key>CFBundleShortVersionString</key><string>" << version << "</string></dict></plist>";
    }

    // The conversation Cursor's state database stores as selected, as Cursor writes it.
    void selectStored(std::string_view id) const {
        home.item("cursor/glass.selectedAgent", "\"" + std::string(id) + "\"");
    }

    // The verified desktop target of the conversation.
    AgentTargetIdentity target(std::string_view id = conversation) const {
        return AgentTargetIdentity::make(
            AgentProvider::cursor, AgentExecutionSurface::desktop, home.accountID("alice@example.com", "123"),
            id, ::getuid(), project.string(), installation().dataRoot().string(), installation().app.string(),
            [](std::string_view path) { return platform::canonicalPath(path); });
    }

    // The account the desktop and the agent tool are signed in to, as an enterprise account on
    // the Auto Balance route, and its Plan & Usage qualification.
    static constexpr std::string_view enterpriseAbout =
        R"({"cliVersion":"2026.01.09-fake","subscriptionTier":"Enterprise","userEmail":"alice@example.com","model":"Auto Balance"})";
    CursorAccount account() const { return installation().account(std::string(enterpriseAbout)); }
    CursorUsageQualification qualification() const {
        const CursorAccount signedIn = account();
        return {.accountID = signedIn.id,
                .desktopVersion = signedIn.desktopVersion,
                .model = signedIn.model,
                .includedLimitCents = 150000};
    }

    // Cursor's cached Plan & Usage snapshot of the account, observed at the instant, in a billing
    // cycle that began ten days before the stage's start.
    void storeUsage(Date observedAt) const {
        constexpr double day = 86400000;
        const double cycleStart = start.unixSeconds() * 1000 - 10 * day;
        const double fetched = observedAt.unixSeconds() * 1000;
        const nlohmann::json response = {{"dailySpend", nlohmann::json::array()},
                                         {"categories", {"requests"}},
                                         {"effectiveLimitCents", 150000}};
        const nlohmann::json snapshot = {{"version", 2},
                                         {"authId", "auth|1"},
                                         {"teamId", 123},
                                         {"userId", 7},
                                         {"periodStartMs", cycleStart},
                                         {"periodEndMs", cycleStart + 30 * day},
                                         {"isRequestBasedPricing", false},
                                         {"fetchedAt", fetched},
                                         {"charts",
                                          {{{"periodStartMs", cycleStart},
                                            {"periodEndMs", cycleStart + 30 * day},
                                            {"spendType", "all"},
                                            {"fetchedAt", fetched},
                                            {"response", response.dump()}}}}};
        home.item("adminSettings.cachedAuthId", "\"auth|1\"");
        home.item("aiSettings.enterprisePlanUsageSnapshot", snapshot.dump());
    }

    CursorDesktopPlatform platform() {
        return CursorDesktopPlatform{
            .accessibility = accessibility,
            .workspace = workspace,
            .session = session,
            .idle = idle,
            .windowList = windowList,
            .clock = clock,
            .sleep = [this](double seconds) -> boost::asio::awaitable<void> {
                clock.advance(seconds);
                co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                                           boost::asio::use_awaitable);
            },
        };
    }

    // Two Cursors, or the one from another folder.
    void runAnotherCursor() {
        auto running = workspace.runningApplications(cursorBundleIdentifier);
        running.push_back({.pid = cursorPID + 1, .bundle = installation().app});
        workspace.setRunning(std::string(cursorBundleIdentifier), running);
    }
    void runCursorFrom(const std::filesystem::path& bundle) {
        workspace.setRunning(std::string(cursorBundleIdentifier),
                             {platform::RunningApplication{.pid = cursorPID, .bundle = bundle}});
    }

    static constexpr Date start{800000000};
    testing::ManualClock clock{start};
    FakeAccessibility accessibility{[this](double seconds) { clock.advance(seconds); }};
    FakeWorkspace workspace;
    ScriptedDesktopSession session;
    ScriptedIdleClock idle;
    ScriptedWindowList windowList;
    CursorHome home;
    std::filesystem::path project = home.folder() / "projects/app";
};

// Runs one of the driver's operations on `main` to its end: the text `describe` makes of its value,
// or the description of its failure.
template <class Value, class Describe>
std::string outcomeOf(boost::asio::io_context& main, boost::asio::awaitable<Value> operation,
                      Describe describe) {
    std::string outcome;
    boost::asio::co_spawn(main, std::move(operation), [&](std::exception_ptr failure, Value value) {
        if (!failure) {
            outcome = describe(value);
            return;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            outcome = error.what();
        }
    });
    main.restart();
    main.run();
    return outcome;
}

} // namespace corvane::testing
