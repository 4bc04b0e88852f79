// The block "Codex on this computer" drawn offscreen over the real continuation coordinator, a
// scripted worker and a scripted look at the file system, or the system's own look at a
// temporary home.
#include "app/settings/CodexSetupLookup.hpp"
#include "app/ui/kit/SpaceBreaking.hpp"
#include "app/ui/settings/CodexConnectionView.hpp"
#include "domain/core/PlatformWording.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/settings/SettingsModelFixture.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <QCoreApplication>
#include <QWidget>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane::codexConnectionViewTests {
namespace {

struct CodexConnectionViewTest : testing::SettingsModelTest {
    testing::OffscreenApplication application;
    int looks = 0;
    std::string problem = std::string(platformText(
        "No usable Codex CLI was found. Install Codex or ChatGPT in Applications, then reopen Corvane."));
    std::shared_ptr<CodexSetupLookup> lookup = CodexSetupLookup::create(
        io.get_executor(), io.get_executor(), coordinator,
        [this](const std::string& selection, const std::string& home) {
            ++looks;
            return CodexSetupFacts{
                .selection = selection, .home = home, .problem = problem, .canonicalHome = home};
        });

    CodexConnectionViewTest() {
        worker.state.configuration.codexHome = "/home/me/.codex";
        worker.state.connection = "Compatibility mode: local session history";
        AccountContext account = samples::account(1, "me@example.com");
        account.budget.includedOnlyConfirmed = false;
        worker.state.routing = RoutingSnapshot{.accounts = {account}};
    }
};

TEST_F(CodexConnectionViewTest, ShowsEachFactAndWhatToDoUnderThoseThatNeedTheUser) {
    publish();
    ui::CodexConnectionView view(lookup);
    view.resize(520, 480);
    view.show();
    testing::drain(io);
    EXPECT_EQ(view.title().text().toStdString(), CodexConnectionPresentation::title);

    const std::vector<std::tuple<std::string, std::string, std::string>> expected{
        {"Codex CLI", "None usable", problem},
        {"Codex home", "/home/me/.codex", ""},
        {"App-server daemon", "Not answering", std::string(codexDaemonNotRunning)},
        {"Account", "me@example.com", ""},
        {"Billing", "Not confirmed", std::string(CodexConnectionPresentation::confirmBillingNote)},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const auto& [title, value, note] = expected[index];
        ui::CodexFactRow& row = view.rows()[index];
        SCOPED_TRACE(title);
        EXPECT_EQ(row.line.title().text().toStdString(), title);
        EXPECT_EQ(row.line.valueText().toStdString(), value);
        EXPECT_EQ(row.note.isVisible(), !note.empty());
        EXPECT_EQ(row.note.command().toStdString(), note);
        // Drawn as plain text, every character as it is.
        EXPECT_EQ(ui::withoutWordJoiners(row.note.toPlainText()).toStdString(), note);
    }
    testing::saveScreenshot(view, "codex-connection-details");

    // The user starts the daemon: the next snapshot shows it.
    worker.state.connection = "Connected to Codex service";
    publish();
    EXPECT_EQ(view.rows()[2].line.valueText().toStdString(), "Answering");
    EXPECT_FALSE(view.rows()[2].note.isVisible());
    const int before = looks;
    view.hide();
    view.show();
    testing::drain(io);
    EXPECT_EQ(looks, before + 1) << "coming on screen looks again";
}

// What to do under a fact names the command that does it ("codex app-server daemon start", "npm
// install -g @openai/codex"): at any width its lines break only at its spaces, never after a "-" or
// a "/", and the keys copy the step as it reads.
TEST_F(CodexConnectionViewTest, TheStepsBreakOnlyAtTheirSpacesAndAreCopiedAsTheyRead) {
    worker.state.routing = RoutingSnapshot{};
    publish();
    ui::CodexConnectionView view(lookup);
    view.show();
    testing::drain(io);
    const CodexConnectionPresentation shown = lookup->presentation();
    const std::array facts{&shown.executable, &shown.home, &shown.daemon, &shown.account, &shown.billing};
    for (int width = 200; width <= 440; width += 20) {
        SCOPED_TRACE(width);
        view.resize(width, 600);
        QCoreApplication::processEvents();
        for (std::size_t index = 0; index < facts.size(); ++index) {
            const std::optional<std::string>& step = facts[index]->note;
            if (!step)
                continue;
            SCOPED_TRACE(*step);
            QWidget& note = view.rows()[index].note;
            EXPECT_EQ(testing::wordsOf(testing::drawnLines(note)), testing::wordsOf({*step}));
            EXPECT_EQ(testing::copiedWithKeys(note), *step);
        }
    }
    testing::saveScreenshot(view, "codex-connection-steps-narrow");
}

// A server that takes connections on a local socket at the path, as long as it lives.
class ListeningSocket {
public:
    explicit ListeningSocket(const std::filesystem::path& path)
        : descriptor_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path.string();
        if (descriptor_ < 0 || text.size() >= sizeof(address.sun_path))
            throw std::runtime_error("no socket for " + text);
        std::memcpy(address.sun_path, text.data(), text.size());
        if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(descriptor_, 4) != 0)
            throw std::runtime_error("cannot listen on " + text);
    }
    ~ListeningSocket() { ::close(descriptor_); }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

private:
    int descriptor_;
};

// Resuming off, so the worker asks nothing of Codex: the block still looks at the machine itself,
// a codex on PATH and a Codex home, first with no daemon and then with one.
struct CodexConnectionResumingOffTest : testing::SettingsModelTest {
    testing::OffscreenApplication application;
    testing::TemporaryDirectory folder;
    std::filesystem::path home = folder / "home" / ".codex";
    testing::ScopedEnvironment path{"PATH", (folder / "bin").string()};
    std::shared_ptr<CodexSetupLookup> lookup;

    CodexConnectionResumingOffTest() {
        std::filesystem::create_directories(folder / "bin");
        std::filesystem::create_directories(home);
        std::ofstream(folder / "bin" / "codex") << "#!/bin/sh\n";
        std::filesystem::permissions(folder / "bin" / "codex", std::filesystem::perms::owner_all);
        worker.state.configuration.enabled = false;
        worker.state.configuration.codexHome = home.string();
        worker.state.connection = "Codex discovery unavailable";
        worker.state.routing = RoutingSnapshot{};
        lookup = CodexSetupLookup::create(io.get_executor(), io.get_executor(), coordinator);
    }
};

TEST_F(CodexConnectionResumingOffTest, LooksAtTheDaemonItselfAndSaysHowToStartIt) {
    publish();
    ui::CodexConnectionView view(lookup);
    view.resize(520, 480);
    view.show();
    testing::drain(io);
    auto& [executable, shownHome, daemon, account, billing] = view.rows();
    EXPECT_EQ(executable.line.valueText().toStdString(), (folder / "bin" / "codex").string());
    EXPECT_FALSE(executable.note.isVisible());
    EXPECT_EQ(shownHome.line.valueText().toStdString(), home.string());
    EXPECT_EQ(daemon.line.valueText().toStdString(), "Not answering");
    EXPECT_TRUE(daemon.note.isVisible());
    EXPECT_EQ(daemon.note.command().toStdString(), codexDaemonNotRunning);
    EXPECT_EQ(account.note.command().toStdString(), CodexConnectionPresentation::signInNote);
    testing::saveScreenshot(view, "codex-connection-resuming-off");

    // The user starts the daemon, which links its socket from the home; the next poll shows it,
    // with resuming still off.
    const ListeningSocket daemonSocket(folder / "daemon.sock");
    std::filesystem::create_directories(home / "app-server-control");
    std::filesystem::create_symlink(folder / "daemon.sock",
                                    home / "app-server-control" / "app-server-control.sock");
    publish();
    testing::drain(io);
    EXPECT_EQ(daemon.line.valueText().toStdString(), "Answering");
    EXPECT_FALSE(daemon.note.isVisible());
}

} // namespace
} // namespace corvane::codexConnectionViewTests
