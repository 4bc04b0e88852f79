#include "app/presentation/ShownText.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::shownTextTests {
namespace {

using namespace std::string_literals;

// Every character of agent text that could hide, overwrite or reorder what follows it shows by a
// name of its own; everything else, line feeds where they are kept, stays as it is.
TEST(ShownText, NamesTheControlsVisibly) {
    const struct {
        const char* name;
        std::string text;
        std::string oneLine;
        std::string lines;
    } cases[] = {
        {"plain text", "git status -s", "git status -s", "git status -s"},
        {"NUL, ESC, tab, carriage return", "a\0b\x1b[2K\tc\rd"s, "a⟨NUL⟩b⟨ESC⟩[2K⟨HT⟩c⟨CR⟩d",
         "a⟨NUL⟩b⟨ESC⟩[2K⟨HT⟩c⟨CR⟩d"},
        {"line feeds", "ls\nrm x\r\n", "ls⟨LF⟩rm x⟨CR⟩⟨LF⟩", "ls\nrm x⟨CR⟩\n"},
        {"DEL and the last C0 control", "a\x7f\x1f", "a⟨DEL⟩⟨US⟩", "a⟨DEL⟩⟨US⟩"},
        {"C1 controls by their code points", "a\u0085b\u009b", "a⟨U+0085⟩b⟨U+009B⟩", "a⟨U+0085⟩b⟨U+009B⟩"},
        {"bidirectional controls", "x\u202eexe.txt\u2066\u200f\u061c",
         "x⟨U+202E⟩exe.txt⟨U+2066⟩⟨U+200F⟩⟨U+061C⟩", "x⟨U+202E⟩exe.txt⟨U+2066⟩⟨U+200F⟩⟨U+061C⟩"},
        {"line and paragraph separators", "a\u2028b\u2029", "a⟨U+2028⟩b⟨U+2029⟩", "a⟨U+2028⟩b⟨U+2029⟩"},
        {"other text as it is", "caf\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F1F8\U0001F1EA \u241b",
         "caf\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F1F8\U0001F1EA \u241b",
         "caf\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F1F8\U0001F1EA \u241b"},
        {"invalid UTF-8",
         "a\xff"
         "b",
         "a\ufffdb", "a\ufffdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownText(c.text), c.oneLine);
        EXPECT_EQ(shownText(c.text, LineFeeds::kept), c.lines);
    }
}

} // namespace
} // namespace corvane::shownTextTests
