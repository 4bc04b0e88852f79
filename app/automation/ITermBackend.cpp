/*
 * Lists iTerm2 sessions and types into one of them by building AppleScript text and running it
 * through a replaceable executor. `sessions` runs a fixed listing script, and `parseSessions`
 * splits the output at the control characters that script writes. `send` puts the search for the
 * session, the check of its screen and the typing into one script, so no second run separates
 * check and typing. Both take their executor from `executor()`, which swaps out a stuck one
 * through atomic operations on the shared `executor_`.
 */
#include "app/automation/ITermBackend.hpp"

#include "app/automation/AppleScriptExecutor.hpp"
#include "domain/text/NumberText.hpp"
#include "domain/work/AppleScriptLiteral.hpp"
#include "platform/workspace/Workspace.hpp"

#include <chrono>
#include <utility>

namespace corvane {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view iTermIdentifier = "com.googlecode.iterm2";
// Longer than the 3 seconds inside the scripts, which AppleScript applies to each command sent to
// the application, not to the script as a whole.
constexpr auto scriptDeadline = 10s;
// These must stay equal to the characters `listingScript` writes: hexadecimal 1e is its ASCII
// character 30, and 1f is its 31.
constexpr char recordSeparator = '\x1e';
constexpr char unitSeparator = '\x1f';

// Script lines with their indent, in spaces; joined by line feeds with none after the last.
struct Line {
    int indent;
    std::string text;
};

// The line feed goes in front of each line once the script has text, so blank lines in the middle
// survive but a blank first line would vanish. "a" at indent 0 and "b" at indent 4 give "a", a
// line feed, four spaces and "b".
std::string joined(const std::vector<Line>& lines) {
    std::string script;
    for (const Line& line : lines) {
        if (!script.empty())
            script += '\n';
        script.append(static_cast<std::size_t>(line.indent), ' ');
        script += line.text;
    }
    return script;
}

} // namespace

// The initialiser of `executor_` calls `makeExecutor_`, so the class must declare the factory
// first: members are initialised in declaration order.
ITermBackend::ITermBackend(std::shared_ptr<platform::Workspace> workspace, ExecutorFactory makeExecutor)
    : workspace_(std::move(workspace))
    , makeExecutor_(std::move(makeExecutor))
    , executor_(makeExecutor_()) {}

std::shared_ptr<AppleScriptExecutor> ITermBackend::executor() {
    std::shared_ptr<AppleScriptExecutor> current = executor_.load();
    // Loops because the executor another call installed may be stuck by now as well. A `fresh`
    // that loses the exchange is simply released, and a replaced executor lives on while a running
    // call still holds it.
    while (current->stuck()) {
        std::shared_ptr<AppleScriptExecutor> fresh = makeExecutor_();
        // When another call replaced the stuck executor meanwhile, `current` becomes its choice.
        if (executor_.compare_exchange_strong(current, fresh))
            return fresh;
    }
    return current;
}

bool ITermBackend::scriptable() {
    return executor()->hostInstalled();
}

boost::asio::awaitable<bool> ITermBackend::isRunning() {
    co_return !workspace_->runningApplications(iTermIdentifier).empty();
}

boost::asio::awaitable<std::vector<TerminalSession>> ITermBackend::sessions() {
    // The shared pointer stays in the coroutine's frame, so the executor survives the wait even if
    // another call replaces it meanwhile.
    const auto scripts = executor();
    const std::string listing = co_await scripts->run(listingScript(), scriptDeadline);
    co_return parseSessions(listing);
}

boost::asio::awaitable<bool> ITermBackend::send(std::string sessionID, std::vector<std::string> fragments,
                                                int tailLines, KeySequence keys) {
    // With no fragments `sendScript` would produce an "if" without a condition, and nothing would
    // tie the typing to what the screen shows.
    if (fragments.empty())
        throw TerminalScriptingError::failure("Nothing on the screen to check before typing");
    const auto scripts = executor();
    const std::string answer = co_await scripts->run(
        sendScript(sessionID, fragments, tailLines, keys.text, keys.newline), scriptDeadline);
    // False covers both a session that was not found and one whose last lines lack a fragment,
    // since the script answers "gone" for either.
    co_return answer == "sent";
}

// Built once, on first use. Each record is the ID, name, tty and contents with character 31
// between them and character 30 at the end. The "try" sits inside the innermost loop, so an error
// while reading one session drops only that record.
const std::string& ITermBackend::listingScript() {
    static const std::string script = joined({
        {0, "with timeout of 3 seconds"},
        {4, "tell application id \"com.googlecode.iterm2\""},
        {8, "set out to \"\""},
        {8, "repeat with w in windows"},
        {12, "repeat with t in tabs of w"},
        {16, "repeat with s in sessions of t"},
        {20, "try"},
        {24, "set out to out & (id of s) & (ASCII character 31) & (name of s) & (ASCII character 31) & "
             "(tty of s) & (ASCII character 31) & (contents of s) & (ASCII character 30)"},
        {20, "end try"},
        {16, "end repeat"},
        {12, "end repeat"},
        {8, "end repeat"},
        {8, "return out"},
        {4, "end tell"},
        {0, "end timeout"},
    });
    return script;
}

std::string ITermBackend::sendScript(std::string_view sessionID, const std::vector<std::string>& fragments,
                                     int tailLines, std::string_view typed, bool newline) {
    // The fragments are joined with "and", so a single missing one prevents the typing.
    std::string guard;
    for (const std::string& fragment : fragments) {
        if (!guard.empty())
            guard += " and ";
        guard += "tailText contains " + AppleScriptLiteral::quoted(fragment);
    }
    // The tail is taken after trailing blank paragraphs are skipped: with 10 paragraphs, the last
    // 2 blank, and n = 3, `lastIndex` is 8 and `firstIndex` 6, so paragraphs 6 to 8 are checked.
    // The text item delimiters are restored because they are shared by the whole script. "my"
    // makes the call reach this script's handler, not iTerm2, from inside the "tell" block.
    return joined({
        // The last `n` paragraphs up to the last non-blank one (blank: only spaces and tabs).
        {0, "on tailText(theText, n)"},
        {4, "set ps to paragraphs of theText"},
        {4, "set lastIndex to count of ps"},
        {4, "repeat while lastIndex > 0"},
        {8, "set p to item lastIndex of ps as text"},
        {8, "set isBlank to true"},
        {8, "if p is not \"\" then"},
        {12, "repeat with c in characters of p"},
        {16, "if (c as text) is not \" \" and (c as text) is not tab then"},
        {20, "set isBlank to false"},
        {20, "exit repeat"},
        {16, "end if"},
        {12, "end repeat"},
        {8, "end if"},
        {8, "if not isBlank then exit repeat"},
        {8, "set lastIndex to lastIndex - 1"},
        {4, "end repeat"},
        {4, "if lastIndex is 0 then return \"\""},
        {4, "set firstIndex to lastIndex - n + 1"},
        {4, "if firstIndex < 1 then set firstIndex to 1"},
        {4, "set saved to AppleScript's text item delimiters"},
        {4, "set AppleScript's text item delimiters to linefeed"},
        {4, "set joined to (items firstIndex thru lastIndex of ps) as text"},
        {4, "set AppleScript's text item delimiters to saved"},
        {4, "return joined"},
        {0, "end tailText"},
        {0, ""},
        {0, "with timeout of 3 seconds"},
        {4, "tell application id \"com.googlecode.iterm2\""},
        {8, "repeat with w in windows"},
        {12, "repeat with t in tabs of w"},
        {16, "repeat with s in sessions of t"},
        {20, "if (id of s) is " + AppleScriptLiteral::quoted(sessionID) + " then"},
        {24, "set tailText to my tailText(contents of s, " + text::decimal(tailLines) + ")"},
        {24, "if " + guard + " then"},
        {28, "tell s to write text " + AppleScriptLiteral::quoted(typed) + " newline " +
                 (newline ? "YES" : "NO")},
        {28, "return \"sent\""},
        {24, "end if"},
        {24, "return \"gone\""},
        {20, "end if"},
        {16, "end repeat"},
        {12, "end repeat"},
        {8, "end repeat"},
        {8, "return \"gone\""},
        {4, "end tell"},
        {0, "end timeout"},
    });
}

std::vector<TerminalSession> ITermBackend::parseSessions(std::string_view listing) {
    std::vector<TerminalSession> sessions;
    while (!listing.empty()) {
        const std::size_t end = listing.find(recordSeparator);
        // Without a further separator `end` is `npos`, so the rest of the text forms the last
        // record and the loop ends after it.
        std::string_view record = listing.substr(0, end);
        listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
        if (record.empty())
            continue;
        // At most three splits: the contents keep any further separators.
        std::vector<std::string_view> fields;
        while (fields.size() < 3) {
            const std::size_t separator = record.find(unitSeparator);
            if (separator == std::string_view::npos)
                break;
            fields.push_back(record.substr(0, separator));
            record.remove_prefix(separator + 1);
        }
        // Fewer than three separators means an incomplete record, which is skipped. What remains
        // in `record` is the contents: "a", separator, "b" after the third split stays one text,
        // and empty contents still give a session.
        if (fields.size() != 3)
            continue;
        sessions.push_back(TerminalSession{std::string(fields[0]), std::string(fields[1]),
                                           std::string(fields[2]), std::string(record)});
    }
    return sessions;
}

} // namespace corvane
