#pragma once

// The desktop around the Codex desktop automation, as tests set it: the user's session, the idle
// time, a temporary home with a Codex app bundle and the default Codex home with its native
// queue database, and the fake workspace running that app.

#include "app/automation/CodexDesktop.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/session/IdleClock.hpp"
#include "tests/app/automation/FakeWorkspace.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <utility>

namespace corvane::testing {

// A session whose readiness the test sets, and whose sleep, wake and Active changes it announces
// through the callbacks the observer left.
class SettableSession final : public platform::DesktopSession {
public:
    platform::DesktopSessionState state() const override {
        if (duringLook)
            duringLook();
        if (unanswered)
            return platform::DesktopSessionState{.ownerMatches = false,
                                                 .onConsole = std::nullopt,
                                                 .sessionLocked = std::nullopt,
                                                 .consoleLocked = std::nullopt,
                                                 .unanswered = true};
        return interactive ? platform::DesktopSessionState{true, true, false, false}
                           : platform::DesktopSessionState{true, true, true, true};
    }
    std::unique_ptr<Observation> observeSleepAndWake(std::function<void()> sleep,
                                                     std::function<void()> wake) override {
        willSleep = std::move(sleep);
        didWake = std::move(wake);
        return std::make_unique<Observation>();
    }
    std::unique_ptr<Observation> observeActive(std::function<void(bool)> changed) override {
        activeChanged = std::move(changed);
        return std::make_unique<Observation>();
    }
    bool interactive = true;
    bool unanswered = false; // the session manager did not answer in time
    // Runs in every look before it answers, on the look's thread: for a test that holds the look
    // as a slow session manager would.
    std::function<void()> duringLook;
    std::function<void()> willSleep;
    std::function<void()> didWake;
    std::function<void(bool)> activeChanged;
};

class SettableIdle final : public platform::IdleClock {
public:
    std::optional<double> idleSeconds() const override { return seconds; }
    std::optional<double> seconds = 60.0;
};

inline void writeDesktopFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A temporary home holding "Applications/Codex.app" of the given version with its codex tool,
// and "~/.codex" with an empty native queue.
class CodexDesktopHome {
public:
    inline static const std::string supportedVersion = "26.1106.51428";

    explicit CodexDesktopHome(const std::string& version = supportedVersion)
        : owned_(std::in_place)
        , root_(owned_->path()) {
        install(version);
    }

    // The same in a folder that the caller keeps: its "home" is the home that gets the app.
    CodexDesktopHome(const std::string& version, std::filesystem::path root)
        : root_(std::move(root)) {
        install(version);
    }

    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path codexHome() const { return home() / ".codex"; }
    std::filesystem::path bundle() const { return home() / "Applications" / "Codex.app"; }
    std::filesystem::path executable() const { return bundle() / "Contents/Resources/codex-cli/bin/codex"; }
    std::filesystem::path support() const { return root_ / "support"; }
    std::filesystem::path socket() const {
        return codexHome() / "app-server-control" / "app-server-control.sock";
    }

    void setVersion(const std::string& version) const {
        writeDesktopFile(bundle() / "Contents/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<plist version=\"1.0\"><dict>"
                         "<key>CFBundleIdentifier</key><string>com.openai.codex</string>"
                         "<key>CFBundleShortVersionString</key><string>" +
                             version + "</string></dict></plist>\n");
    }

    // Puts a message into Codex's own queue.
    void queueMessage() const { run("INSERT INTO queued_items (message) VALUES ('waiting')"); }

private:
    void install(const std::string& version) const {
        setVersion(version);
        writeDesktopFile(executable(), "#!/bin/sh\n");
        std::filesystem::permissions(executable(), std::filesystem::perms::owner_all);
        std::filesystem::create_directories(codexHome());
        run("CREATE TABLE queued_items (id INTEGER PRIMARY KEY, message TEXT)");
    }

    void run(const std::string& statement) const {
        sqlite3* connection = nullptr;
        ASSERT_EQ(sqlite3_open((codexHome() / "queue_1.sqlite").c_str(), &connection), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(connection, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(connection);
    }

    std::optional<TemporaryDirectory> owned_;
    std::filesystem::path root_;
};

// The fakes of the desktop around a Codex app in a temporary home, running that app.
struct FakeCodexDesktop {
    explicit FakeCodexDesktop(const std::string& version = CodexDesktopHome::supportedVersion)
        : codex(version) {
        workspace->setRunning(std::string(CodexDesktop::bundleIdentifier),
                              {{.pid = codexPid, .bundle = codex.bundle()}});
    }

    CodexDesktop services() const { return {workspace, session, idle, codex.home(), codex.codexHome()}; }

    static constexpr pid_t codexPid = 100;
    CodexDesktopHome codex;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<SettableSession> session = std::make_shared<SettableSession>();
    std::shared_ptr<SettableIdle> idle = std::make_shared<SettableIdle>();
};

} // namespace corvane::testing
