#pragma once

#include "domain/approval/PromptFamily.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "domain/json/JSONValue.hpp"

#include <boost/describe/class.hpp>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace corvane {

// How the hook source describes a hook request: the prompt family of its tool, and the one line
// the windows and the activity history show for it. The tool names come from Claude Code, Codex
// and Cursor, so one family has several names.
namespace HookRequestSummary {

// The family of a tool name, compared exactly; any name not listed (MCP tools, the empty name,
// no name) is a `tool`.
PromptFamily family(const std::optional<std::string>& tool);

// "Bash: git status", "Edit: app.c", "WebFetch: example.com", "github · create_issue": the tool's
// name and, where the tool input tells it, what it acts on; at most 120 characters.
std::string summary(const std::optional<std::string>& tool,
                    const std::optional<std::map<std::string, JSONValue>>& input);

// The summary, and the whole of the text its detail is the first line of (a command, a patch)
// wherever the summary leaves some of it out: further lines that hold something (a command of
// three lines shows its first and leaves out 2) or the end of a line cut at the summary's length.
struct Summary {
    std::string text;
    std::optional<WholeCommand> wholeCommand;
    friend bool operator==(const Summary&, const Summary&) = default;
};
BOOST_DESCRIBE_STRUCT(Summary, (), (text, wholeCommand))
Summary summaryWithRest(const std::optional<std::string>& tool,
                        const std::optional<std::map<std::string, JSONValue>>& input);

// The summary of a request that is only recorded, never decided, beside `carried`: the summary
// its hook made of it before cutting every text of it to `keptTextBytes` bytes of its written
// form, since what the cut leaves of the tool input may no longer tell what was asked. The summary
// is made here wherever it can be. Where the tool input that was read tells what the summary says
// of it (a command's first line, a file, a host), or the tool's family says nothing of its input,
// it is made of them as summaryWithRest makes it; the whole command the hook kept stands in for
// the one made here only where it goes on from a text that the cut may have shortened. Otherwise
// the carried summary is taken within the bounds of every summary made here, its text one line
// (what comes before its first line break) of at most 120 characters and its whole command of at
// most WholeCommand::maximumBytes; but one that does not begin with the request's own tool is
// none of its summaries and gives way to the one made of the tool alone.
Summary summaryWithCarried(const std::optional<std::string>& tool,
                           const std::optional<std::map<std::string, JSONValue>>& input,
                           const std::optional<Summary>& carried, std::size_t keptTextBytes);

} // namespace HookRequestSummary

} // namespace corvane
