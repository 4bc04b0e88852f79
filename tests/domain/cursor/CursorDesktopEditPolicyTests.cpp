/*
 * Checks which paths an automatic edit is refused for, and with which of two reasons. A path has
 * to lie below the home folder, and then must not be, or lie below, a protected place. Callers can
 * add places of their own to the built-in ones. An empty result means that the policy has no
 * objection.
 */
#include "domain/cursor/CursorDesktopEditPolicy.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::cursorDesktopEditPolicyTests {
namespace {

// Held as optionals so that a case can compare them directly with the policy's result, where
// nullopt stands for no refusal.
const std::optional<std::string> outside{std::string(CursorDesktopEditPolicy::outsideHome)};
const std::optional<std::string> protectedPlace{std::string(CursorDesktopEditPolicy::protectedPlace)};

struct RefusalCase {
    std::string path;
    std::optional<std::string> refusal;
};

TEST(CursorDesktopEditPolicy, RefusesOutsideHomeAndProtectedPlaces) {
    // Pins the exact wording, because the cases below compare against the policy's own constants
    // and would not notice a changed text.
    EXPECT_EQ(outside, "Edits outside the home folder stay manual");
    EXPECT_EQ(protectedPlace, "Edits to agent, login or Corvane settings stay manual");
    // Near misses sit beside the real places to show that whole path components are compared:
    // "/Users/ab" is not inside "/Users/a", and ".sshx" is not ".ssh". The home folder itself
    // counts as outside. A ".cursor" folder inside a project stays allowed.
    for (const RefusalCase& c : std::vector<RefusalCase>{
             {"/Users/a", outside},
             {"/Users/ab/notes.txt", outside},
             {"/tmp/x", outside},
             {"/Users/a/.ssh", protectedPlace},
             {"/Users/a/.ssh/config", protectedPlace},
             {"/Users/a/.sshx", std::nullopt},
             {"/Users/a/.ssh2/key", std::nullopt},
             {"/Users/a/.zshrc", protectedPlace},
             {"/Users/a/Library/Application Support/Cursor/User/settings.json", protectedPlace},
             {"/Users/a/Library/Application Support/CursorX/a", std::nullopt},
             {"/Users/a/Library/LaunchAgents/x.plist", protectedPlace},
             {"/Users/a/project/.cursor/rules", std::nullopt},
             {"/Users/a/Documents/report.md", std::nullopt},
             {"/Users/a/notes.txt", std::nullopt},
             // Where this system keeps its support folder, preferences and login entry on Linux.
             {"/Users/a/.local/share/Corvane/run/hook-v2.sock", protectedPlace},
             {"/Users/a/.local/share/CorvaneX", std::nullopt},
             {"/Users/a/.local/share/other.txt", std::nullopt},
             {"/Users/a/.config/autostart/corvane.desktop", protectedPlace},
         }) {
        EXPECT_EQ(CursorDesktopEditPolicy::refusal(c.path, "/Users/a"), c.refusal) << c.path;
    }
    EXPECT_EQ(CursorDesktopEditPolicy::refusal("/Users/a/notes.txt", "/Users/a/"), outside)
        << "a home folder with a trailing slash matches nothing";
}

TEST(CursorDesktopEditPolicy, ProtectsPlacesTheEnvironmentMoved) {
    // One place is a folder and the other a single file. The folder covers what lies below it, the
    // file matches by its exact path, and "Corvane2" shares only leading text.
    const std::vector<std::string> places{"/Users/a/data/Corvane", "/Users/a/settings/Corvane/defaults.json"};
    EXPECT_EQ(CursorDesktopEditPolicy::refusal("/Users/a/data/Corvane/activity.jsonl", "/Users/a", places),
              protectedPlace);
    EXPECT_EQ(CursorDesktopEditPolicy::refusal("/Users/a/settings/Corvane/defaults.json", "/Users/a", places),
              protectedPlace);
    EXPECT_EQ(CursorDesktopEditPolicy::refusal("/Users/a/data/Corvane2/x", "/Users/a", places), std::nullopt);
    // This path is both outside home and inside an added place; the home reason is the one
    // reported.
    EXPECT_EQ(CursorDesktopEditPolicy::refusal("/srv/Corvane/x", "/Users/a",
                                               std::vector<std::string>{"/srv/Corvane"}),
              outside);
}

} // namespace
} // namespace corvane::cursorDesktopEditPolicyTests
