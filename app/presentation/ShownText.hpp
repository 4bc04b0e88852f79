#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Whether a text shown on several lines keeps its line feeds as line breaks.
enum class LineFeeds {
    named, // a line feed is shown by its name, like every other control: the text takes one line
    kept,  // a line feed breaks the line, as in a whole command shown for review
};

// Agent-supplied text (a command, a working folder's name) as every window, the tray's menu and
// tool tip show it: each character that could hide, overwrite or reorder what follows it is shown
// by its name between angle brackets instead, so that what is shown is what was asked. The C0
// controls and DEL are named by their standard abbreviations, those the Control Pictures draw
// ("⟨NUL⟩", "⟨HT⟩", "⟨CR⟩", "⟨ESC⟩", "⟨DEL⟩"), in letters that every font has, where the
// pictures themselves are missing from the fonts many systems carry. The C1 controls, the
// bidirectional formatting characters (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069), which reorder the text after them, and the line and paragraph separators (U+2028,
// U+2029), which break a label's line, are named by their code points: "⟨U+202E⟩". Every other
// character keeps its bytes; invalid UTF-8 becomes U+FFFD. What is stored (the summary, the
// activity log) is never changed by this: it is for showing only.
std::string shownText(std::string_view text, LineFeeds lineFeeds = LineFeeds::named);

} // namespace corvane
