/*
 * Reads one window's accessibility tree for shell Run cards and edit prompts. The constructor
 * classifies every node once and sums the results per subtree into facts_, indexed by the same
 * positions as index_; the queries then look facts up instead of walking again. Positions run in
 * depth-first order, so a subtree is the range from its node to subtreeEnd, and jumping to
 * subtreeEnd skips it whole. Shell cards are kept apart from edit prompts throughout: their Run
 * buttons never count towards a prompt's region.
 */
#include "domain/cursor/CursorDesktopWindowScan.hpp"

#include "domain/cursor/CursorAXRoles.hpp"
#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "domain/text/Affixes.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <array>

namespace corvane {
namespace {

using Matcher = CursorDesktopApprovalMatcher;

constexpr std::size_t ancestorReach = 6; // how far up a prompt's region and a surrounding may lie

// Whether a button name reads "Run" once whitespace and the return, enter, shift and command
// key symbols are taken out.
bool readsRun(std::string_view name) {
    // Matching is case-sensitive and by code point. "Run ⌘⏎" passes because the symbols are
    // skipped, "Runs" fails at the fourth letter, and "Ru" fails at the end because only two
    // letters matched.
    constexpr std::string_view run = "Run";
    std::size_t matched = 0;
    for (const char32_t codePoint : text::CodePointView(name)) {
        if (text::isWhitespaceOrNewline(codePoint) || codePoint == U'\u23CE' || codePoint == U'\u21B5' ||
            codePoint == U'\u21E7' || codePoint == U'\u2318') {
            continue;
        }
        // The length test must come first: once all three letters have matched, run[matched] would
        // read past the end.
        if (matched == run.size() || codePoint != static_cast<char32_t>(run[matched]))
            return false;
        ++matched;
    }
    return matched == run.size();
}

// A substring test on each class, so a longer class name that merely contains the word, in any
// case, also keeps a button from being a Run button.
bool mentionsAllowlist(const CursorAXNode& node) {
    return std::ranges::any_of(node.classes, [](const std::string& name) {
        return text::lowercased(name).find("allowlist") != std::string::npos;
    });
}

} // namespace

// The initializers rely on index_ being declared before facts_, since facts_ takes its size from
// the finished index.
CursorDesktopWindowScan::CursorDesktopWindowScan(const CursorAXNode& window)
    : index_(window)
    , facts_(index_.size()) {
    for (Position position = 0; position < index_.size(); ++position) {
        const CursorAXNode& current = node(position);
        NodeFacts& facts = facts_[position];
        facts.runButton =
            current.role == axRole::button && hasRunLabel(position) && !mentionsAllowlist(current);
        facts.reasonText =
            current.role == axRole::staticText && Matcher::editReason(index_.text(position)).has_value();
    }
    // Subtree counts bottom-up: in reverse pre-order every node comes after its descendants.
    std::vector<NodeFacts> below(index_.size()); // sums over the children
    // The unsigned counter is tested before it is decremented, so the loop visits position 0 and
    // then stops without wrapping. By the time a node is reached, all its children have added
    // their totals to below.
    for (Position position = index_.size(); position-- > 0;) {
        NodeFacts& facts = facts_[position];
        facts.reasonTexts = below[position].reasonTexts + (facts.reasonText ? 1 : 0);
        // A shell card reports zero and so hides its buttons from every ancestor, matching the
        // skip in editRunButtons. Reason texts have no such cut: those inside a card still count
        // in the ancestors' reasonTexts.
        facts.editRunButtons = node(position).hasClass(Matcher::cardClass)
                                   ? 0
                                   : below[position].editRunButtons + (facts.runButton ? 1 : 0);
        if (const Position parent = index_.parent(position); parent != CursorAXIndex::none) {
            below[parent].reasonTexts += facts.reasonTexts;
            below[parent].editRunButtons += facts.editRunButtons;
        }
    }
}

std::vector<CursorDesktopWindowScan::Position>
CursorDesktopWindowScan::nodesWithClass(std::string_view name) const {
    std::vector<Position> found;
    for (Position position = 0; position < index_.size(); ++position) {
        if (node(position).hasClass(name))
            found.push_back(position);
    }
    return found;
}

std::string_view CursorDesktopWindowScan::buttonName(Position position) const {
    const CursorAXNode& current = node(position);
    // A title that is present but empty still wins, so the label and the visible text are
    // consulted only when the earlier fields are absent.
    if (current.title)
        return *current.title;
    if (current.label)
        return *current.label;
    return index_.text(position);
}

bool CursorDesktopWindowScan::hasRunLabel(Position position) const {
    return readsRun(buttonName(position));
}

bool CursorDesktopWindowScan::isEditPromptControl(Position position) const {
    const CursorAXNode& current = node(position);
    // The link class and the reason text qualify a node of any role; only the label tests below
    // are limited to buttons.
    if (current.hasClass(Matcher::reasonLinkClass))
        return true;
    if (Matcher::editReason(index_.text(position)))
        return true;
    if (current.role != axRole::button)
        return false;
    if (hasRunLabel(position))
        return true;
    const std::string name = Matcher::normalized(buttonName(position));
    // Prefixes are enough here, so a button with more text after one of these words still
    // qualifies.
    return text::hasPrefix(name, "Skip") || text::hasPrefix(name, "AlwaysRun") ||
           text::hasPrefix(name, "Settings");
}

std::vector<CursorDesktopWindowScan::Position>
CursorDesktopWindowScan::editRunButtons(Position position) const {
    std::vector<Position> found;
    // If the starting node is itself a shell card, the first jump lands on the end and the result
    // is empty.
    for (Position current = position; current < index_.subtreeEnd(position);) {
        if (node(current).hasClass(Matcher::cardClass)) {
            current = index_.subtreeEnd(current);
            continue;
        }
        if (isRunButton(current))
            found.push_back(current);
        ++current;
    }
    return found;
}

std::optional<CursorDesktopWindowScan::Position> CursorDesktopWindowScan::runControl(Position card) const {
    const Position end = index_.subtreeEnd(card);
    bool showsRunClass = false;
    std::optional<Position> button;
    std::size_t buttons = 0;
    for (Position position = card; position < end; ++position) {
        // The class and the button need not be on the same node; the run class may sit anywhere in
        // the card, the card node included.
        showsRunClass = showsRunClass || node(position).hasClass(Matcher::runClass);
        if (isRunButton(position)) {
            button = position;
            ++buttons;
        }
    }
    // Disabled Run buttons are counted too, so one enabled and one disabled give nothing. The
    // count test also guards the dereference, because button is set only when at least one was
    // found.
    if (!showsRunClass || buttons != 1 || node(*button).enabled != true)
        return std::nullopt;
    return button;
}

std::vector<CursorDesktopWindowScan::EditPromptAt> CursorDesktopWindowScan::editPrompts() const {
    std::vector<EditPromptAt> prompts;
    for (Position position = 0; position < index_.size();) {
        if (node(position).hasClass(Matcher::cardClass)) {
            position = index_.subtreeEnd(position); // nothing inside a shell card is an edit prompt
            continue;
        }
        if (isReasonText(position)) {
            // The climb starts at the parent and covers at most six ancestors, stopping early at
            // the window's root. The nearest one with a Run button outside shell cards is the
            // candidate region.
            Position ancestor = index_.parent(position);
            for (std::size_t step = 0; step < ancestorReach && ancestor != CursorAXIndex::none; ++step) {
                if (facts_[ancestor].editRunButtons > 0) {
                    // A region shared by several reason texts is ambiguous: with two of them each
                    // climb sees a count of 2 and neither yields a prompt. The break then applies
                    // either way, so a wider ancestor is never tried instead.
                    if (facts_[ancestor].reasonTexts == 1) {
                        prompts.push_back({ancestor, *Matcher::editReason(index_.text(position))});
                    }
                    break;
                }
                ancestor = index_.parent(ancestor);
            }
        }
        ++position;
    }
    return prompts;
}

std::vector<CursorDesktopWindowScan::Position> CursorDesktopWindowScan::editSurroundings() const {
    std::vector<Position> surroundings;
    for (Position position = 0; position < index_.size(); ++position) {
        const CursorAXNode& current = node(position);
        if (!current.hasClass(Matcher::editCardClass) && !current.hasClass(Matcher::reasonLinkClass) &&
            !isReasonText(position)) {
            continue;
        }
        Position farthest = position;
        // Unlike the climb in editPrompts, this one goes as far as it can: a node four levels
        // below the root ends at the root, a deeper one exactly six levels up.
        for (std::size_t step = 0; step < ancestorReach && index_.parent(farthest) != CursorAXIndex::none;
             ++step) {
            farthest = index_.parent(farthest);
        }
        // Neighbouring nodes often climb to the same ancestor, which the position test catches;
        // the node comparison also drops a different position whose content is equal, keeping the
        // first.
        const bool seen = std::ranges::any_of(
            surroundings, [&](Position other) { return other == farthest || node(other) == node(farthest); });
        if (!seen)
            surroundings.push_back(farthest);
    }
    return surroundings;
}

} // namespace corvane
