// The block "Codex on this computer" drawn offscreen over the real continuation coordinator, a
// scripted worker and a scripted look at the file system.
#include "app/settings/CodexSetupLookup.hpp"
#include "app/ui/settings/CodexConnectionView.hpp"
#include "domain/core/PlatformWording.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/settings/SettingsModelFixture.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"

#include <gtest/gtest.h>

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
        EXPECT_EQ(row.line.value().text().toStdString(), value);
        EXPECT_EQ(row.note.isVisible(), !note.empty());
        EXPECT_EQ(row.note.text().toStdString(), note);
        EXPECT_EQ(row.note.textFormat(), Qt::PlainText);
    }
    testing::saveScreenshot(view, "codex-connection-details");

    // The user starts the daemon: the next snapshot shows it.
    worker.state.connection = "Connected to Codex service";
    publish();
    EXPECT_EQ(view.rows()[2].line.value().text().toStdString(), "Answering");
    EXPECT_FALSE(view.rows()[2].note.isVisible());
    const int before = looks;
    view.hide();
    view.show();
    testing::drain(io);
    EXPECT_EQ(looks, before + 1) << "coming on screen looks again";
}

} // namespace
} // namespace corvane::codexConnectionViewTests
