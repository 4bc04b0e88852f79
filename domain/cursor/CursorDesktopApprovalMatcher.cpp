/*
 * Decides whether the scanned windows show a prompt that belongs to exactly one pending request,
 * and which button would approve it. match() gathers pending shell cards and edit prompts from all
 * scans, refuses if the scan is incomplete or no conversation can be read, then passes cards to
 * matchCard() and prompts to matchEditAt(), and decide() reduces their results to one answer.
 * Texts are compared without whitespace and by canonical equivalence, so both sides must go
 * through normalized() first. The functions that take a single node build their own scan and apply
 * the same rules to it.
 */
#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"

#include "domain/crypto/Sha256.hpp"
#include "domain/cursor/CursorDesktopTargeting.hpp"
#include "domain/cursor/CursorDesktopWindowScan.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonError.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/text/Affixes.hpp"
#include "domain/text/PathComponent.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace corvane {
namespace {

using Matcher = CursorDesktopApprovalMatcher;
using Position = CursorDesktopWindowScan::Position;
using cursorDesktopApprovalMatch::None;
using cursorDesktopApprovalMatch::Ready;
using cursorDesktopApprovalMatch::Unbound;

// editReason() accepts a text only if it opens with one of these. They must begin with an ASCII
// character, because its quick test drops ASCII texts that start with neither.
constexpr std::string_view editsPrefix = "This edits a ";
constexpr std::string_view createsPrefix = "This creates a ";

Unbound unbound(std::string_view reason) {
    return Unbound{std::string(reason)};
}

// Texts compared by canonical equivalence, so a set of them holds their NFC forms.
using TextSet = std::unordered_set<std::string>;

// Empty texts stay out, so that an element showing nothing cannot equal a command that is empty
// once its whitespace is gone.
void insertText(TextSet& texts, std::string_view normalizedText) {
    if (!normalizedText.empty())
        texts.insert(text::canonicalKey(normalizedText));
}

// A pending shell command of the selected conversation, with the two forms a card may show it
// in: alone, or after a "$" prompt.
struct ShellCandidate {
    // Points into the caller's pending list, which must outlive the candidate.
    const CursorPendingDesktopCommand* command;
    std::string shown;
    std::string shownAfterPrompt;
};

std::vector<ShellCandidate> shellCandidates(std::span<const CursorPendingDesktopCommand> pending,
                                            std::string_view selected) {
    std::vector<ShellCandidate> candidates;
    for (const CursorPendingDesktopCommand& command : pending) {
        // A request without a kind is taken as a shell command here, whereas matchEditAt() demands
        // the edit kind outright, so such a request can be matched to shell cards only.
        if (command.kind.value_or(CursorDesktopRequestKind::shell) != CursorDesktopRequestKind::shell ||
            command.identity.conversationID != selected) {
            continue;
        }
        const std::string shown = Matcher::normalized(command.command);
        // For the command "ls -la" the two forms are "ls-la" and "$ls-la".
        candidates.push_back({&command, text::canonicalKey(shown), text::canonicalKey("$" + shown)});
    }
    return candidates;
}

// Needs exactly one candidate among the card's texts: none gives unknownCommand, several give
// ambiguousCommand. Two pending requests with the same command are therefore refused, since the
// card cannot tell them apart. The run control is looked up last, so its absence is reported only
// for a card whose command is known.
CursorDesktopApprovalMatch matchCard(const CursorDesktopWindowScan& scan, Position card,
                                     std::span<const ShellCandidate> candidates) {
    const CursorAXIndex& index = scan.index();
    TextSet texts; // what the card and its groups and static texts show, never a button on its own
    // A subtree occupies one unbroken range of positions with its root first, so this loop covers
    // the card and everything below it.
    for (Position position = card; position < index.subtreeEnd(card); ++position) {
        const auto& role = scan.node(position).role;
        if (role == "AXButton" || role == "AXPopUpButton")
            continue;
        insertText(texts, index.normalizedText(position));
    }
    const CursorPendingDesktopCommand* match = nullptr;
    std::size_t matches = 0;
    for (const ShellCandidate& candidate : candidates) {
        // A text has to equal the command as a whole. A card showing "make clean" does not match a
        // pending "make", which a substring search would have accepted.
        if (texts.contains(candidate.shown) || texts.contains(candidate.shownAfterPrompt)) {
            match = candidate.command;
            ++matches;
        }
    }
    if (matches == 0)
        return unbound(Matcher::unknownCommand);
    if (matches > 1)
        return unbound(Matcher::ambiguousCommand);
    const std::optional<Position> run = scan.runControl(card);
    if (!run)
        return unbound(Matcher::runControlChanged);
    return Ready{scan.node(*run).handle, *match};
}

CursorDesktopApprovalMatch matchEditAt(const CursorDesktopWindowScan& scan, Position region,
                                       std::string_view reason, std::string_view selected,
                                       std::span<const CursorPendingDesktopCommand> pending) {
    // Other reasons end here. The exact comparison works because editReason() returns the list's
    // own wording for a listed reason, and the full text of the prompt for one that is not listed.
    if (std::ranges::find(Matcher::outsideWorkspaceReasons, reason) ==
        Matcher::outsideWorkspaceReasons.end()) {
        return unbound(Matcher::unusualEdit);
    }
    const CursorAXIndex& index = scan.index();
    const Position end = index.subtreeEnd(region);
    TextSet texts; // everything the prompt shows apart from its own controls
    for (Position position = region; position < end; ++position) {
        const CursorAXNode& node = scan.node(position);
        // With a shell card inside, the region would mix the texts and buttons of two different
        // requests, so nothing in it is used.
        if (node.hasClass(Matcher::cardClass))
            return unbound(Matcher::editPromptChanged);
        if (scan.isEditPromptControl(position))
            continue;
        insertText(texts, index.normalizedText(position));
        // Title and label are entered as texts of their own beside the indexed text, so that a
        // file name standing alone in one of them can be compared whole.
        if (node.title)
            insertText(texts, Matcher::normalized(*node.title));
        if (node.label)
            insertText(texts, Matcher::normalized(*node.label));
    }
    const CursorPendingDesktopCommand* match = nullptr;
    std::size_t matches = 0;
    for (const CursorPendingDesktopCommand& command : pending) {
        if (command.kind != CursorDesktopRequestKind::edit || command.identity.conversationID != selected) {
            continue;
        }
        // A request counts once however many texts name it: a prompt showing both the file name
        // and the full path still gives one match, not an ambiguous two.
        const bool named = std::ranges::any_of(texts, [&](const std::string& shown) {
            return Matcher::editTextMatches(shown, command.command);
        });
        if (named) {
            match = &command;
            ++matches;
        }
    }
    if (matches == 0)
        return unbound(Matcher::unknownEdit);
    if (matches > 1)
        return unbound(Matcher::ambiguousEdit);
    const std::vector<Position> buttons = scan.editRunButtons(region);
    // The state may be unknown, and comparing the optional with true refuses that as well as a
    // disabled button. More than one run button is refused too, as nothing here would say which of
    // them to press.
    if (buttons.size() != 1 || scan.node(buttons.front()).enabled != true) {
        return unbound(Matcher::runControlChanged);
    }
    return Ready{scan.node(buttons.front()).handle, *match};
}

// Of the results of every card and prompt: the ready result of the earliest-received request
// that no other card is also ready for; else, with nothing ready, the first result; else (every
// ready request shows on two cards) a refusal.
CursorDesktopApprovalMatch decide(const std::vector<CursorDesktopApprovalMatch>& results) {
    std::vector<const Ready*> ready;
    for (const auto& result : results) {
        if (const auto* found = std::get_if<Ready>(&result))
            ready.push_back(found);
    }
    // match() puts the results of shell cards ahead of those of edit prompts, so with nothing
    // ready the refusal of a card is the one reported.
    if (ready.empty())
        return results.empty() ? CursorDesktopApprovalMatch{None{}} : results.front();
    const Ready* earliest = nullptr;
    for (const Ready* candidate : ready) {
        const auto sameRequest = std::ranges::count_if(ready, [&](const Ready* other) {
            return other->command.requestID == candidate->command.requestID;
        });
        // If request A is ready on two cards and the later request B on one, A has a count of 2
        // and is passed over, so B wins. For equal times the strict comparison keeps the one that
        // came first in the results.
        if (sameRequest == 1 &&
            (earliest == nullptr || candidate->command.receivedAt < earliest->command.receivedAt)) {
            earliest = candidate;
        }
    }
    if (earliest == nullptr)
        return unbound(Matcher::sameRequestTwice);
    return *earliest;
}

} // namespace

CursorDesktopApprovalMatch
CursorDesktopApprovalMatcher::match(std::span<const CursorAXNode> windows, bool complete,
                                    const std::optional<std::string>& selectedConversation,
                                    std::span<const CursorPendingDesktopCommand> pending) {
    std::vector<CursorDesktopWindowScan> scans;
    scans.reserve(windows.size());
    // These scans end with the call, which is fine for the answer: Ready holds the handle as a
    // number and its own copy of the command.
    for (const CursorAXNode& window : windows)
        scans.emplace_back(window);
    return match(scans, complete, selectedConversation, pending);
}

CursorDesktopApprovalMatch
CursorDesktopApprovalMatcher::match(std::span<const CursorDesktopWindowScan> scans, bool complete,
                                    const std::optional<std::string>& selectedConversation,
                                    std::span<const CursorPendingDesktopCommand> pending) {
    std::vector<std::pair<const CursorDesktopWindowScan*, Position>> cards;
    std::vector<std::pair<const CursorDesktopWindowScan*, CursorDesktopWindowScan::EditPromptAt>> prompts;
    for (const CursorDesktopWindowScan& scan : scans) {
        for (const Position card : scan.nodesWithClass(pendingClass))
            cards.emplace_back(&scan, card);
    }
    for (const CursorDesktopWindowScan& scan : scans) {
        for (auto& prompt : scan.editPrompts())
            prompts.emplace_back(&scan, std::move(prompt));
    }
    // Finding no prompt proves that nothing waits only if the whole window was read, so an
    // incomplete scan is refused here instead of being answered with None.
    if (cards.empty() && prompts.empty()) {
        return complete ? CursorDesktopApprovalMatch{None{}} : unbound(incompleteWindow);
    }
    // Even with a card in hand, the part that was not read could hold a second card for the same
    // request, which decide() must see in order to refuse it.
    if (!complete)
        return unbound(incompleteWindow);
    const std::optional<std::string> selected =
        CursorDesktopTargeting::conversationID(unquoted(selectedConversation));
    if (!selected)
        return unbound(selectionUnavailable);

    const std::vector<ShellCandidate> candidates = shellCandidates(pending, *selected);
    std::vector<CursorDesktopApprovalMatch> results;
    results.reserve(cards.size() + prompts.size());
    for (const auto& [scan, card] : cards)
        results.push_back(matchCard(*scan, card, candidates));
    for (const auto& [scan, prompt] : prompts) {
        results.push_back(matchEditAt(*scan, prompt.region, prompt.reason, *selected, pending));
    }
    return decide(results);
}

// The region becomes the root of a new scan and so has position 0. The conversation ID is compared
// as given, so the caller must pass one already put through unquoted() and conversationID(), as
// match() does for itself.
CursorDesktopApprovalMatch
CursorDesktopApprovalMatcher::matchEdit(const EditPrompt& prompt, std::string_view selectedConversationID,
                                        std::span<const CursorPendingDesktopCommand> pending) {
    const CursorDesktopWindowScan scan(prompt.region);
    return matchEditAt(scan, 0, prompt.reason, selectedConversationID, pending);
}

std::vector<CursorDesktopApprovalMatcher::EditPrompt>
CursorDesktopApprovalMatcher::editPrompts(const CursorAXNode& window) {
    const CursorDesktopWindowScan scan(window);
    std::vector<EditPrompt> prompts;
    for (auto& prompt : scan.editPrompts()) {
        prompts.push_back({scan.node(prompt.region), std::move(prompt.reason)});
    }
    return prompts;
}

std::vector<CursorAXNode> CursorDesktopApprovalMatcher::editSurroundings(const CursorAXNode& window) {
    const CursorDesktopWindowScan scan(window);
    std::vector<CursorAXNode> surroundings;
    // Positions mean nothing once this local scan is gone, so the nodes themselves are copied out.
    for (const Position position : scan.editSurroundings())
        surroundings.push_back(scan.node(position));
    return surroundings;
}

std::optional<CursorAXNode> CursorDesktopApprovalMatcher::runControl(const CursorAXNode& card) {
    const CursorDesktopWindowScan scan(card);
    // The card is the root of its own scan, hence position 0, and the lookup is the one
    // matchCard() uses.
    const std::optional<Position> run = scan.runControl(0);
    if (!run)
        return std::nullopt;
    return scan.node(*run);
}

bool CursorDesktopApprovalMatcher::isRunLabel(const CursorAXNode& node) {
    return CursorDesktopWindowScan(node).hasRunLabel(0);
}

// Removes whitespace altogether instead of collapsing it, so a command compares equal however the
// window wraps or indents it: "git push" and "git" followed by "push" on a new line both give
// "gitpush".
std::string CursorDesktopApprovalMatcher::normalized(std::string_view text) {
    return text::withoutWhitespace(text);
}

std::optional<std::string> CursorDesktopApprovalMatcher::unquoted(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    try {
        const json::Json document = json::parse(*text);
        // Only a JSON string is unwrapped, so "abc" in quotes gives abc. Text that parses as
        // something else, such as 123, falls through and is returned as it was, just like text
        // that does not parse.
        if (document.is_string())
            return document.get<std::string>();
    } catch (const json::DecodingError&) {
        // Not a JSON document: the text stands as it is.
    }
    return text;
}

std::string CursorDesktopApprovalMatcher::digest(std::string_view text) {
    return shortDigest(text);
}

std::optional<std::string> CursorDesktopApprovalMatcher::editReason(std::string_view shown) {
    // Most texts are not reasons: rule them out on their first bytes before trimming a copy.
    const std::size_t first = shown.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::string_view start = shown.substr(first);
    // A first byte of 0x80 or above may begin a Unicode space that the byte search above does not
    // know, so such a text goes on to the full test instead of being dropped.
    const bool asciiStart = static_cast<unsigned char>(start.front()) < 0x80;
    if (asciiStart && !start.starts_with(editsPrefix) && !start.starts_with(createsPrefix)) {
        return std::nullopt;
    }

    std::string trimmed = text::trimmed(shown);
    if (!text::hasPrefix(trimmed, editsPrefix) && !text::hasPrefix(trimmed, createsPrefix)) {
        return std::nullopt;
    }
    for (const std::string_view reason : outsideWorkspaceReasons) {
        // A listed reason may be followed by a space and more text. The addition is dropped and
        // the listed wording returned, which matchEditAt() relies on when it looks the reason up.
        if (text::canonicallyEqual(trimmed, reason) || text::hasPrefix(trimmed, std::string(reason) + " ")) {
            return std::string(reason);
        }
    }
    return trimmed;
}

// Accepts the file name alone, the full path, or a path shortened with "~", the last two also with
// other text in front. The shown text must already be normalized, while the path is normalized
// here.
bool CursorDesktopApprovalMatcher::editTextMatches(std::string_view normalizedText, std::string_view path) {
    const std::string name = normalized(text::lastPathComponent(path));
    if (text::canonicallyEqual(normalizedText, name))
        return true;
    const std::size_t slash = normalizedText.find('/');
    if (slash == std::string_view::npos)
        return false;
    // Splitting at the first slash separates leading words from the path: "Edit~/src/a.txt" gives
    // the head "Edit~" and the tail "/src/a.txt".
    const std::string_view head = normalizedText.substr(0, slash);
    const std::string_view tail = normalizedText.substr(slash);
    const std::string normalizedPath = normalized(path);
    if (text::hasSuffix(head, "~")) {
        // The home folder is not known here, so "~" may stand for whatever precedes the tail:
        // "/src/a.txt" fits the path "/home/me/src/a.txt" but not "/home/me/src/b/a.txt".
        return text::hasSuffix(tail, "/" + name) && text::hasSuffix(normalizedPath, tail);
    }
    // Without "~" the tail must be the entire path. A relative "src/a.txt" splits into "src" and
    // "/a.txt" and so does not match "/home/me/src/a.txt".
    return text::canonicallyEqual(tail, normalizedPath);
}

} // namespace corvane
