// The Codex desktop links and the rule for opening them.
#include "domain/codex/CodexDesktopRoute.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>

namespace corvane::codexDesktopRouteTests {
namespace {

namespace fs = std::filesystem;

// The route functions take the path resolver as an argument. These tests pass the platform's real
// one, so the symbolic links made by the fixture are resolved on disk.
const PathCanonicaliser canonical = [](std::string_view path) { return platform::canonicalPath(path); };

// The link, or the failure's case and text.
template <class Build>
std::string built(Build&& build) {
    // Only Refusal is caught, so any other exception escapes and fails the test. The prefix lets
    // one string comparison check both the kind and the wording of a refusal.
    try {
        return build();
    } catch (const Refusal& failure) {
        return std::string(failure.kind() == Refusal::Kind::invalid ? "invalid: " : "unavailable: ") +
               failure.what();
    }
}

// The query items of a link as a reader of the link decodes them; a form decoder reads "+" as a
// space.
std::map<std::string, std::string> queryItems(const std::string& link, bool plusIsSpace = false) {
    std::map<std::string, std::string> items;
    const auto url = boost::urls::parse_absolute_uri(link);
    EXPECT_TRUE(url) << link;
    // EXPECT_TRUE records a failure but does not leave the function, so this return keeps the code
    // below from reading a link that did not parse.
    if (!url)
        return items;
    // The iteration yields decoded keys and values. A key that occurs twice keeps only its last
    // value in the map.
    for (const auto& item : url->params(boost::urls::encoding_opts(plusIsSpace, false, false)))
        items[item.key] = item.value;
    return items;
}

// Gives each test a fresh folder tree on disk in which some directories can be reached by two
// names, one real and one through a symbolic link.
class CodexDesktopRouteTest : public ::testing::Test {
protected:
    // The home and the projects folder each get a second name, so "work/app" and "projects/app"
    // are one directory. "root-link" leads to the root folder, and "other-home" is a real
    // directory that is not the default home.
    CodexDesktopRouteTest() {
        fs::create_directories(home);
        fs::create_symlink(home, folder / "home-link");
        fs::create_directories(folder / "other-home");
        fs::create_directories(folder / "projects/app");
        fs::create_symlink(folder / "projects", folder / "work");
        fs::create_symlink("/", folder / "root-link");
    }

    // Must stay declared before home, which is built from it; members are initialised in the order
    // of their declaration.
    testing::TemporaryDirectory folder;
    fs::path home = folder / ".codex";
};

// The workspace goes in through the "work" link with a trailing slash and the home through its own
// link, yet the link must carry the real path without the slash. The third argument is the default
// home that the second is compared with.
TEST_F(CodexDesktopRouteTest, NewChatLinkCarriesTheCanonicalWorkspaceAndTheStagingPrompt) {
    const std::string link = CodexDesktopRoute::preparationURL(
        (folder / "work/app/").string(), (folder / "home-link").string(), home.string(), canonical);
    // The prefix check fixes the order of the first two items, which the map comparison below
    // cannot see.
    EXPECT_TRUE(link.starts_with("codex://threads/new?mode=codex&path=")) << link;
    const std::map<std::string, std::string> expected = {
        {"mode", "codex"},
        {"path", (folder / "projects/app").string()},
        {"prompt", "Reply exactly CORVANE-DESKTOP-STAGED. Use no tools and do no other work."},
    };
    EXPECT_EQ(queryItems(link), expected);
    // "threads" stands in the host position of the link, so the path is only "/new".
    EXPECT_EQ(boost::urls::parse_absolute_uri(link)->encoded_path(), "/new");
}

TEST_F(CodexDesktopRouteTest, WorkspaceTextSurvivesTheLinkUnchanged) {
    // Each of these characters means something in a link: "&" and "=" separate items, "#" starts a
    // fragment, "%" starts an escape, and "+" can stand for a space.
    const std::string workspace = (folder / "a&b=c #1 100% +plus").string();
    fs::create_directories(workspace);
    const std::string link =
        CodexDesktopRoute::preparationURL(workspace, home.string(), home.string(), canonical);
    EXPECT_EQ(queryItems(link).at("path"), workspace);
    // Both decoders must give the same text. A bare "+" would turn into a space here, and a space
    // written as "+" would stay a plus in the check above, so both have to be percent-encoded.
    EXPECT_EQ(queryItems(link, true).at("path"), workspace);
    EXPECT_EQ(link.find(' '), std::string::npos);
    EXPECT_EQ(link.find('#'), std::string::npos);
}

// The root is refused however it is spelled: directly, through a link, or by climbing with "..",
// where extra steps beyond the root stay at the root. "other-home" exists on disk, so that row is
// refused for being a different home and not for being absent.
TEST_F(CodexDesktopRouteTest, NewChatOnlyForALocalProjectInTheDefaultProfile) {
    const std::string refused = "invalid: Choose a local project folder in the default Codex profile";
    const struct {
        const char* name;
        std::string workspace;
        std::string home;
    } cases[] = {
        {"the root folder", "/", home.string()},
        {"a folder that resolves to the root", (folder / "root-link").string(), home.string()},
        {"a path with \"..\" up to the root", (folder / "projects").string() + "/../../../../../../../..",
         home.string()},
        {"a relative path", "projects/app", home.string()},
        {"an empty path", "", home.string()},
        {"another home", (folder / "projects/app").string(), (folder / "other-home").string()},
        {"a relative home", (folder / "projects/app").string(), ".codex"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(built([&] {
                      return CodexDesktopRoute::preparationURL(example.workspace, example.home, home.string(),
                                                               canonical);
                  }),
                  refused);
    }
}

// The id goes in with capitals and the home through its link; the result has the id in lower case
// and is accepted as the default home.
TEST_F(CodexDesktopRouteTest, ConversationLinkNamesTheLowerCaseUUIDOnTheLocalHost) {
    EXPECT_EQ(CodexDesktopRoute::url("0199A3B4-C5D6-7E8F-9A0B-1C2D3E4F5A6B", (folder / "home-link").string(),
                                     home.string(), canonical),
              "codex://threads/0199a3b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b?hostId=local");

    // Refusals here are of the other kind than those for a new chat, so code that tells the kinds
    // apart sees a bad conversation as unavailable, not invalid.
    const std::string refused = "unavailable: Open the exact Codex account's chat before continuing";
    // The first three rows use the right home, so only the id can cause the refusal. The last has
    // a well-formed id, so only the home can.
    const struct {
        const char* name;
        std::string conversation;
        std::string home;
    } cases[] = {
        {"not a UUID", "thread-1", home.string()},
        {"a UUID without hyphens", "0199a3b4c5d67e8f9a0b1c2d3e4f5a6b", home.string()},
        {"a UUID in braces", "{0199a3b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b}", home.string()},
        {"another home", "0199a3b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b", (folder / "other-home").string()},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(built([&] {
                      return CodexDesktopRoute::url(example.conversation, example.home, home.string(),
                                                    canonical);
                  }),
                  refused);
    }
}

// With the app inactive, the idle time does not matter, even when unknown. With it active, the
// idle time must be known, finite and at least 5: 4.99 is refused and 5 is accepted. Infinity
// needs its own check, because it would pass a plain comparison with 5.
TEST(CodexDesktopRoute, MayOpenWhileTheAppIsInactiveOrTheUserIdle) {
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        bool active;
        std::optional<double> idle;
        bool mayOpen;
    } cases[] = {
        {false, std::nullopt, true},
        {false, 0, true},
        {true, std::nullopt, false},
        {true, 4.99, false},
        {true, infinity, false},
        {true, std::nan(""), false},
        {true, 5, true},
        {true, 300, true},
    };
    for (const auto& example : cases) {
        // The -1 only labels an unknown idle time in the failure message; mayOpen gets the
        // optional itself.
        SCOPED_TRACE(::testing::Message() << example.active << " " << example.idle.value_or(-1));
        EXPECT_EQ(CodexDesktopRoute::mayOpen(example.active, example.idle), example.mayOpen);
    }
}

} // namespace
} // namespace corvane::codexDesktopRouteTests
