#include "domain/approval/HookRequestSummary.hpp"

#include "domain/approval/detail/SummaryLength.hpp"
#include "domain/core/UrlHost.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/text/Affixes.hpp"
#include "domain/text/Graphemes.hpp"
#include "domain/text/PathComponent.hpp"
#include "domain/text/Text.hpp"
#include "domain/text/Utf8.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::HookRequestSummary {
namespace {

using Input = std::map<std::string, JSONValue>;

constexpr std::array<std::pair<std::string_view, PromptFamily>, 17> toolFamilies{{
    {"ExitPlanMode", PromptFamily::planExit},
    {"AskUserQuestion", PromptFamily::question},
    {"Bash", PromptFamily::command},
    {"BashOutput", PromptFamily::command},
    {"Shell", PromptFamily::command},
    {"shell", PromptFamily::command},
    {"exec_command", PromptFamily::command},
    {"local_shell", PromptFamily::command},
    {"unified_exec", PromptFamily::command},
    {"Edit", PromptFamily::edit},
    {"MultiEdit", PromptFamily::edit},
    {"NotebookEdit", PromptFamily::edit},
    {"apply_patch", PromptFamily::edit},
    {"Write", PromptFamily::write},
    {"WebFetch", PromptFamily::fetch},
    {"WebSearch", PromptFamily::fetch},
    {"web_search", PromptFamily::fetch},
}};

constexpr std::string_view unnamedTool = "Request";
constexpr std::string_view detailSeparator = ": ";
constexpr std::string_view mcpPrefix = "mcp__";
constexpr std::string_view mcpSeparator = "__";
constexpr std::string_view mcpShownSeparator = " · ";
constexpr std::string_view planExitDetail = "Leave plan mode";

const JSONValue* member(const Input& input, const std::string& key) {
    const auto found = input.find(key);
    return found == input.end() ? nullptr : &found->second;
}

// The text of a string member; nothing for a missing one or any other kind.
std::optional<std::string> stringMember(const Input& input, const std::string& key) {
    const JSONValue* value = member(input, key);
    if (value == nullptr || value->kind() != JSONValue::Kind::string)
        return std::nullopt;
    return value->json().get<std::string>();
}

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u0085' || c == U'\u2028' ||
           c == U'\u2029';
}

// The first line of the text that is not empty.
std::string_view firstNonEmptyLine(std::string_view text) {
    std::size_t start = 0;
    const text::CodePointView codePoints(text);
    for (auto it = codePoints.begin(); it != codePoints.end(); ++it) {
        if (!isLineBreak(*it))
            continue;
        if (it.offset() > start)
            return text.substr(start, it.offset() - start);
        start = it.offset() + it.length();
    }
    return text.substr(start);
}

// The lines of the text that hold more than horizontal space.
std::size_t contentLines(std::string_view text) {
    std::size_t lines = 0;
    bool content = false;
    for (const char32_t c : text::CodePointView(text)) {
        if (isLineBreak(c)) {
            lines += content ? 1 : 0;
            content = false;
        } else if (!text::isHorizontalWhitespace(c)) {
            content = true;
        }
    }
    return lines + (content ? 1 : 0);
}

bool endsWithLineBreak(std::string_view text) {
    char32_t last = 0;
    for (const char32_t c : text::CodePointView(text))
        last = c;
    return isLineBreak(last);
}

// Where the text's first line break begins and how many bytes it takes; nothing when it has none.
std::optional<std::pair<std::size_t, std::size_t>> firstLineBreak(std::string_view text) {
    const text::CodePointView codePoints(text);
    for (auto it = codePoints.begin(); it != codePoints.end(); ++it) {
        if (isLineBreak(*it))
            return std::pair(it.offset(), it.length());
    }
    return std::nullopt;
}

// The text after its first line break; nothing when it has none.
std::string_view afterFirstLineBreak(std::string_view text) {
    const auto lineBreak = firstLineBreak(text);
    return lineBreak ? text.substr(lineBreak->first + lineBreak->second) : std::string_view();
}

// The text before its first line break; all of it when it has none.
std::string_view beforeFirstLineBreak(std::string_view text) {
    const auto lineBreak = firstLineBreak(text);
    return lineBreak ? text.substr(0, lineBreak->first) : text;
}

// The whole text a summary's detail came from, kept up to its bound; where it is cut, how many
// lines with something in them begin after the cut. A cut never splits a character, so a
// carriage return and its line feed stay together.
WholeCommand wholeCommand(std::string_view text, std::size_t moreLines) {
    WholeCommand whole{.text = text::graphemePrefixWithinBytes(text, WholeCommand::maximumBytes),
                       .moreLines = moreLines};
    if (whole.text.size() < text.size()) {
        const std::string_view rest = std::string_view(text).substr(whole.text.size());
        const bool cutAtLineStart = whole.text.empty() || endsWithLineBreak(whole.text);
        whole.linesAfterCut = contentLines(cutAtLineStart ? rest : afterFirstLineBreak(rest));
    }
    return whole;
}

// What the summary says of the tool input, and, for a detail taken from a line of a longer text,
// that text and how many of its lines the detail leaves out.
struct Detail {
    std::optional<std::string> text;
    std::size_t moreLines = 0;
    std::optional<std::string> source{};
};

// One line telling what a member of the tool input holds: a string, or the strings of an array
// joined with spaces (an argument vector), reduced to its first non-empty line without the
// horizontal space around it. Nothing when that leaves nothing; the lines left out are those
// after it that hold something (all of them, when the first holds only spaces). The text itself
// is the detail's source.
Detail line(const Input& input, const std::string& key) {
    const JSONValue* value = member(input, key);
    if (value == nullptr)
        return {};
    std::string text;
    if (value->kind() == JSONValue::Kind::string) {
        text = value->json().get<std::string>();
    } else if (value->kind() == JSONValue::Kind::array) {
        bool first = true;
        for (const auto& element : value->json()) {
            if (!element.is_string())
                continue;
            if (!first)
                text += ' ';
            text += element.get_ref<const std::string&>();
            first = false;
        }
    } else {
        return {};
    }
    const std::string_view first =
        text::trimmedCharacters(firstNonEmptyLine(text), text::isHorizontalWhitespace);
    const std::size_t lines = contentLines(text);
    if (first.empty())
        return {.text = std::nullopt, .moreLines = lines, .source = std::move(text)};
    return {.text = std::string(first), .moreLines = lines - 1, .source = std::move(text)};
}

// Whether the family's summary tells what the tool input holds; the others name the tool alone
// (leaving plan mode says so, whatever the input).
bool detailFromInput(PromptFamily family) {
    switch (family) {
    case PromptFamily::command:
    case PromptFamily::edit:
    case PromptFamily::write:
    case PromptFamily::fetch:
        return true;
    default:
        return false;
    }
}

Detail detail(PromptFamily family, const Input& input) {
    switch (family) {
    case PromptFamily::command: {
        Detail command = line(input, "command");
        if (command.text)
            return command;
        // "cmd" stands in for a "command" that gives no line. Where neither does, the command's
        // lines that the summary leaves out are still kept.
        Detail cmd = line(input, "cmd");
        if (cmd.text || command.moreLines == 0)
            return cmd;
        return command;
    }
    case PromptFamily::edit:
    case PromptFamily::write:
        for (const char* key : {"file_path", "notebook_path", "path"}) {
            if (auto path = stringMember(input, key))
                return {.text = text::lastPathComponent(*path), .moreLines = 0};
        }
        return line(input, "input");
    case PromptFamily::fetch:
        if (auto url = stringMember(input, "url"))
            return {.text = urlHost(*url).value_or(*url), .moreLines = 0};
        return {.text = stringMember(input, "query"), .moreLines = 0};
    case PromptFamily::planExit:
        return {.text = std::string(planExitDetail), .moreLines = 0};
    default:
        return {};
    }
}

// An MCP tool "mcp__server__tool" is shown as "server · tool"; the tool part keeps any further
// separators.
std::string shownName(std::string name) {
    if (!name.starts_with(mcpPrefix))
        return name;
    const std::string_view rest = std::string_view(name).substr(mcpPrefix.size());
    const std::size_t separator = rest.find(mcpSeparator);
    if (separator == std::string_view::npos)
        return name;
    return std::string(rest.substr(0, separator)) + std::string(mcpShownSeparator) +
           std::string(rest.substr(separator + mcpSeparator.size()));
}

// The name the summary of the tool begins with.
std::string nameOf(const std::optional<std::string>& tool) {
    return shownName(tool.value_or(std::string(unnamedTool)));
}

// The summary of the detail shown of a tool by that name.
Summary summaryOf(const std::string& name, const Detail& shown) {
    std::string text = name;
    if (shown.text)
        text += std::string(detailSeparator) + *shown.text;
    std::string summary = limitedSummary(text);
    const bool cut = summary != text;
    std::optional<WholeCommand> whole;
    if (shown.source && (shown.moreLines > 0 || cut))
        whole = wholeCommand(*shown.source, shown.moreLines);
    return {.text = std::move(summary), .wholeCommand = std::move(whole)};
}

const Input& inputOrNone(const std::optional<Input>& input) {
    static const Input noInput;
    return input ? *input : noInput;
}

// Whether a cut that keeps `keptBytes` bytes of every text's written form may have shortened the
// text: its written form fills them but for less than the longest piece a cut keeps whole (an
// escaped surrogate pair).
bool mayBeCut(const std::string& text, std::size_t keptBytes) {
    constexpr std::size_t quotes = 2;
    constexpr std::size_t longestPiece = 12;
    return json::write(json::Json(text)).size() - quotes + longestPiece > keptBytes;
}

// A whole command made elsewhere, kept to the bound of those made here.
WholeCommand bounded(WholeCommand whole) {
    whole.text = text::graphemePrefixWithinBytes(whole.text, WholeCommand::maximumBytes);
    return whole;
}

} // namespace

PromptFamily family(const std::optional<std::string>& tool) {
    if (!tool)
        return PromptFamily::tool;
    for (const auto& [name, toolFamily] : toolFamilies) {
        if (name == *tool)
            return toolFamily;
    }
    return PromptFamily::tool;
}

std::string summary(const std::optional<std::string>& tool, const std::optional<Input>& input) {
    return summaryWithRest(tool, input).text;
}

Summary summaryWithRest(const std::optional<std::string>& tool, const std::optional<Input>& input) {
    return summaryOf(nameOf(tool), detail(family(tool), inputOrNone(input)));
}

Summary summaryWithCarried(const std::optional<std::string>& tool, const std::optional<Input>& input,
                           const std::optional<Summary>& carried, std::size_t keptTextBytes) {
    const PromptFamily toolFamily = family(tool);
    const Detail shown = detail(toolFamily, inputOrNone(input));
    const std::string name = nameOf(tool);
    Summary made = summaryOf(name, shown);
    if (!carried || !detailFromInput(toolFamily))
        return made;
    const std::optional<WholeCommand>& carriedWhole = carried->wholeCommand;
    if (shown.text) {
        // What was read tells what was asked. The hook read the whole of a text that the cut may
        // have shortened: its whole command goes on from there.
        if (carriedWhole && shown.source && mayBeCut(*shown.source, keptTextBytes) &&
            carriedWhole->text.starts_with(*shown.source))
            made.wholeCommand = bounded(*carriedWhole);
        return made;
    }
    // Nothing that was read tells what was asked (the cut took the tool input): the hook's summary
    // says it, on one line, as long as it is a summary of this tool.
    std::string text = limitedSummary(std::string(beforeFirstLineBreak(carried->text)));
    if (text != made.text && !text.starts_with(name + std::string(detailSeparator)))
        return made;
    return {.text = std::move(text),
            .wholeCommand = carriedWhole ? std::optional(bounded(*carriedWhole)) : std::nullopt};
}

} // namespace corvane::HookRequestSummary
