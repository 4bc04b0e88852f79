// The Codex desktop chat opener with the fake workspace and a temporary home holding the Codex app.
#include "app/automation/CodexDesktopChatOpener.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Refusal.hpp"
#include "tests/app/automation/DesktopFakes.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::codexDesktopChatOpenerTests {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr pid_t codexPid = testing::FakeCodexDesktop::codexPid;
const std::string conversation = "0199A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B";

class OpenerDesktop {
public:
    explicit OpenerDesktop(const std::string& version = testing::CodexDesktopHome::supportedVersion)
        : desktop(version) {
        workspace->onOpen = [this](const testing::FakeWorkspace::OpenRequest&) {
            return platform::RunningApplication{.pid = openedPid, .bundle = codex.bundle()};
        };
    }

    // The failure's sentence, or "" when the call returned.
    std::string run(asio::awaitable<void> call) {
        asio::io_context context;
        auto done = asio::co_spawn(context, std::move(call), asio::use_future);
        context.run();
        try {
            done.get();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    std::string openThread() {
        return run(opener.openCodexDesktopThread(conversation, codex.codexHome().string(),
                                                 codex.executable().string()));
    }

    std::string openProject(const fs::path& folder, CodexDesktopChatOpener::Confirm confirm = {}) {
        return run(opener.openCodexDesktopProject(folder.string(), codex.codexHome().string(),
                                                  codex.executable().string(), std::move(confirm)));
    }

    testing::FakeCodexDesktop desktop;
    testing::CodexDesktopHome& codex = desktop.codex;
    std::shared_ptr<testing::FakeWorkspace>& workspace = desktop.workspace;
    std::shared_ptr<testing::SettableSession>& session = desktop.session;
    std::shared_ptr<testing::SettableIdle>& idle = desktop.idle;
    pid_t openedPid = codexPid;
    CodexDesktopChatOpener opener{desktop.services()};
};

TEST(CodexDesktopChatOpener, AConversationOpensInTheBackgroundOfTheSameInstance) {
    OpenerDesktop desktop;
    desktop.idle->seconds = 0.5; // typing in another app
    EXPECT_EQ(desktop.openThread(), "");
    ASSERT_EQ(desktop.workspace->opens.size(), 1u);
    const auto& opened = desktop.workspace->opens.front();
    EXPECT_EQ(opened.urls,
              std::vector<std::string>{"codex://threads/0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b?hostId=local"});
    EXPECT_EQ(opened.bundle, desktop.codex.bundle());
    EXPECT_EQ(opened.configuration, (platform::OpenConfiguration{.activates = false,
                                                                 .createsNewInstance = false,
                                                                 .addsToRecentItems = false,
                                                                 .promptsUser = false}));
}

TEST(CodexDesktopChatOpener, AProjectChatComesForwardOnlyOnTheActivatingBuildWhenConfirmed) {
    OpenerDesktop desktop;
    fs::create_directories(desktop.codex.home() / "project");
    int asked = 0;
    EXPECT_EQ(desktop.openProject(desktop.codex.home() / "project",
                                  [&] {
                                      ++asked;
                                      return false;
                                  }),
              "");
    EXPECT_EQ(asked, 1);
    EXPECT_THAT(desktop.workspace->opens, ::testing::IsEmpty());

    EXPECT_EQ(desktop.openProject(desktop.codex.home() / "project", [] { return true; }), "");
    ASSERT_EQ(desktop.workspace->opens.size(), 1u);
    EXPECT_TRUE(desktop.workspace->opens.front().configuration.activates);
    EXPECT_THAT(desktop.workspace->opens.front().urls.at(0), ::testing::StartsWith("codex://threads/new?"));
}

TEST(CodexDesktopChatOpener, EachRefusalHasItsSentenceAndOpensNothing) {
    const std::string notReady(
        platformText("Unlock the original account and open the supported Codex Desktop app"));
    const std::string busy = "Waiting until you finish using Codex before opening the target chat";
    const struct {
        const char* name;
        std::string version;
        std::function<void(OpenerDesktop&)> arrange;
        std::function<std::string(OpenerDesktop&)> call;
        std::string failure;
        std::size_t opens;
    } cases[] = {
        {"Codex frontmost, input 2 s ago", testing::CodexDesktopHome::supportedVersion,
         [](auto& desktop) {
             desktop.workspace->setRunning(
                 "com.openai.codex", {{.pid = codexPid, .bundle = desktop.codex.bundle(), .active = true}});
             desktop.idle->seconds = 2.0;
         },
         [](auto& desktop) { return desktop.openThread(); }, busy, 0},
        {"a project chat, input 3 s ago in another app", testing::CodexDesktopHome::supportedVersion,
         [](auto& desktop) { desktop.idle->seconds = 3.0; },
         [](auto& desktop) { return desktop.openProject(desktop.codex.home()); }, busy, 0},
        {"a project chat on the older build", "26.1103.60933", [](auto&) {},
         [](auto& desktop) { return desktop.openProject(desktop.codex.home()); }, notReady, 0},
        {"a conversation on the older build", "26.1103.60933", [](auto&) {},
         [](auto& desktop) { return desktop.openThread(); }, "", 1},
        {"two instances", testing::CodexDesktopHome::supportedVersion,
         [](auto& desktop) {
             desktop.workspace->setRunning("com.openai.codex",
                                           {{.pid = codexPid, .bundle = desktop.codex.bundle()},
                                            {.pid = 101, .bundle = desktop.codex.bundle()}});
         },
         [](auto& desktop) { return desktop.openThread(); }, notReady, 0},
        {"a locked desktop", testing::CodexDesktopHome::supportedVersion,
         [](auto& desktop) { desktop.session->interactive = false; },
         [](auto& desktop) { return desktop.openThread(); }, notReady, 0},
        {"a file for a project folder", testing::CodexDesktopHome::supportedVersion, [](auto&) {},
         [](auto& desktop) { return desktop.openProject(desktop.codex.executable()); },
         "Choose an existing project folder", 0},
        {"Codex restarted during the open", testing::CodexDesktopHome::supportedVersion,
         [](auto& desktop) { desktop.openedPid = codexPid + 1; },
         [](auto& desktop) { return desktop.openThread(); },
         "Codex Desktop changed while opening the chat; rechecking", 1},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        OpenerDesktop desktop(example.version);
        example.arrange(desktop);
        EXPECT_EQ(example.call(desktop), example.failure);
        EXPECT_EQ(desktop.workspace->opens.size(), example.opens);
    }
}

} // namespace
} // namespace corvane::codexDesktopChatOpenerTests
