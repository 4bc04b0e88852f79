/*
 * Turns one scan of the windows into a bounded, masked record. make() scans each window, counts
 * DOM classes over all nodes, picks cards with cardsToReduce() and copies at most three of them
 * through the recursive reduce(). The matcher's answer supplies just the result text and the
 * matched flag, while the cards are chosen from the scans alone. resultOf() and cardCount() go
 * through the same helpers as make(), so a change to selection or wording belongs in those helpers
 * to keep all three in step.
 */
#include "domain/cursor/CursorDesktopApprovalCapture.hpp"

#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "domain/cursor/CursorDesktopTargeting.hpp"
#include "domain/cursor/CursorDesktopWindowScan.hpp"
#include "domain/text/PathComponent.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

namespace corvane {
namespace {

using Matcher = CursorDesktopApprovalMatcher;
using Position = CursorDesktopWindowScan::Position;
using Node = CursorDesktopApprovalCapture::Node;

constexpr std::size_t maximumCards = 3;
constexpr std::size_t maximumClasses = 40;
constexpr std::size_t maximumChildren = 64;
// Depth counts from 0 at the card, so the children of a node at depth 23 are still kept, at depth
// 24, and carry none of their own.
constexpr std::size_t deepestWithChildren = 23; // nodes below this depth keep no children
constexpr std::size_t maximumToolCallClasses = 200;
constexpr std::size_t maximumMaskedName = 80;
constexpr std::size_t maximumPlainName = 12;
constexpr std::array<std::string_view, 6> toolCallWords{"tool-call", "approval", "pending",
                                                        "edit",      "guard",    "gate"};

// A position has meaning only together with its scan, since each scan counts from 0. The pointer
// does not own the scan, so the scans must stay where they are while a Place is in use.
struct Place {
    const CursorDesktopWindowScan* scan;
    Position position;
};

// How card texts are masked: the command (or an edit's file name) shows as "<command>", and for
// an edit anything from the first "/" or "~" of a button name shows as "<path>".
struct Masking {
    std::string marker;
    std::string normalizedMarker;
    bool edit = false;
};

// Works from left to right and resumes after the inserted text, so a marker "command" replaced by
// "<command>" is not found again inside its own replacement. The marker must not be empty: find()
// would then succeed at each step and the loop would not end.
std::string replacingAll(std::string text, std::string_view marker, std::string_view replacement) {
    for (std::size_t found = text.find(marker); found != std::string::npos;
         found = text.find(marker, found + replacement.size())) {
        text.replace(found, marker.size(), replacement);
    }
    return text;
}

std::optional<std::string> maskedName(const CursorDesktopWindowScan& scan, Position position,
                                      const Masking& masking) {
    if (scan.node(position).role != "AXButton")
        return std::nullopt;
    std::string name(scan.buttonName(position));
    if (masking.edit) {
        // The path is cut before the marker is replaced, and whatever follows it goes too: for an
        // edit of "a.txt", the name "Open ~/src/a.txt now" becomes "Open <path>".
        if (const std::size_t cut = name.find_first_of("/~"); cut != std::string::npos) {
            name = name.substr(0, cut) + "<path>";
        }
    }
    if (!masking.marker.empty()) {
        // Masking comes before the length limit. Cutting first could leave the front part of a
        // long command at the end of the name, which would no longer equal the marker and would
        // stay readable.
        return text::graphemePrefix(replacingAll(std::move(name), masking.marker, "<command>"),
                                    maximumMaskedName);
    }
    // With no marker there is nothing to mask by, so a name is kept only if it is a run label or
    // has at most 12 graphemes, and even a run label is cut to 12.
    if (scan.hasRunLabel(position) || text::graphemeCount(name) <= maximumPlainName) {
        return text::graphemePrefix(name, maximumPlainName);
    }
    return std::nullopt;
}

// Copies a node and then, through recursion, its children in index order. The same masking is
// handed down unchanged, so a button deep inside the card is masked by the same rules as one at
// the top.
Node reduce(const CursorDesktopWindowScan& scan, Position position, std::size_t depth,
            const Masking& masking) {
    const CursorAXNode& source = scan.node(position);
    const std::string_view shown = scan.index().text(position);
    Node node;
    node.role = source.role;
    node.classes.assign(source.classes.begin(),
                        source.classes.begin() +
                            static_cast<std::ptrdiff_t>(std::min(source.classes.size(), maximumClasses)));
    node.name = maskedName(scan, position, masking);
    node.textLength = static_cast<std::int64_t>(text::graphemeCount(shown));
    // Without the marker test, a capture with no command would flag each element that has no text,
    // because both sides would be empty. For an edit the marker is the file name, so the flag then
    // means that the text is just that name.
    node.equalsCommand =
        !masking.marker.empty() &&
        text::canonicallyEqual(scan.index().normalizedText(position), masking.normalizedMarker);
    node.enabled = source.enabled;
    if (depth <= deepestWithChildren) {
        scan.index().forEachChild(position, [&](Position child) {
            if (node.children.size() < maximumChildren) {
                node.children.push_back(reduce(scan, child, depth + 1, masking));
            }
        });
    }
    return node;
}

// What the matcher answered, as the capture tells it, and whether it was ready for this very
// request.
struct Outcome {
    std::string result;
    bool matched = false;
};

// Tests for Unbound, then Ready, which leaves None for the last return. A ready answer counts as
// matched only when its request ID equals that of the command, so without a command it reads
// "Matched another request", and an unbound reason gets a prefix saying that no registration was
// verified.
Outcome outcome(const std::optional<CursorPendingDesktopCommand>& command,
                const CursorDesktopApprovalMatch& match) {
    if (const auto* unbound = std::get_if<cursorDesktopApprovalMatch::Unbound>(&match)) {
        return {command ? unbound->reason : "No verified hook registration: " + unbound->reason};
    }
    if (const auto* ready = std::get_if<cursorDesktopApprovalMatch::Ready>(&match)) {
        if (command && ready->command.requestID == command->requestID)
            return {"Matched", true};
        return {"Matched another request"};
    }
    const bool edit = command && command->kind == CursorDesktopRequestKind::edit;
    return {edit ? "No recognized edit prompt" : "No pending shell card"};
}

std::int64_t roundedMilliseconds(double seconds) {
    const double milliseconds = std::round(seconds * 1000);
    // The scan's own timer gives a small finite duration; anything else is recorded as 0 rather
    // than overflowing the integer.
    constexpr double limit = 9.0e18;
    // NaN has to be caught by isfinite(), since its comparison with the limit is false. The limit
    // lies below the largest 64-bit integer, about 9.22e18, so the cast that follows stays in
    // range.
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > limit)
        return 0;
    return static_cast<std::int64_t>(milliseconds);
}

// How the scan's nodes carry DOM classes: how many carry any, and the distinct tool-call related
// ones, sorted and bounded.
struct ClassCensus {
    std::int64_t classifiedNodes = 0;
    std::vector<std::string> toolCallClasses;
};

ClassCensus classCensus(const std::vector<CursorDesktopWindowScan>& scans) {
    ClassCensus census;
    std::set<std::string> toolCallClasses;
    for (const auto& scan : scans) {
        for (Position position = 0; position < scan.index().size(); ++position) {
            const auto& classes = scan.node(position).classes;
            if (!classes.empty())
                ++census.classifiedNodes;
            for (const std::string& name : classes) {
                const auto mentions = [&](std::string_view word) {
                    return name.find(word) != std::string::npos;
                };
                // A word counts anywhere in the name, in exactly this case: "editor-pane" is taken
                // because it contains "edit", while "Edit-pane" is not. The set then merges
                // canonically equivalent spellings into one entry.
                if (std::ranges::any_of(toolCallWords, mentions))
                    toolCallClasses.insert(text::canonicalKey(name));
            }
        }
    }
    // The names are all collected before the limit applies, so the 200 that remain are the first
    // in sorted order, whichever window or node they came from.
    for (auto it = toolCallClasses.begin();
         it != toolCallClasses.end() && census.toolCallClasses.size() < maximumToolCallClasses; ++it) {
        census.toolCallClasses.push_back(*it);
    }
    return census;
}

// The cards worth keeping: for an edit, its prompts or else what surrounds edit-related
// elements; otherwise every prompt, then every pending shell card, then every shell card.
std::vector<Place> cardsToReduce(std::span<const CursorDesktopWindowScan> scans, bool edit) {
    std::vector<Place> cards;
    for (const auto& scan : scans) {
        for (const auto& prompt : scan.editPrompts())
            cards.push_back({&scan, prompt.region});
    }
    if (edit) {
        if (!cards.empty())
            return cards;
        for (const auto& scan : scans) {
            for (const Position position : scan.editSurroundings())
                cards.push_back({&scan, position});
        }
        // Surroundings lose their front entries: of five, the third to fifth stay. Prompts and
        // shell cards are returned uncut, and the callers keep the first three of those.
        if (cards.size() > maximumCards)
            cards.erase(cards.begin(), cards.end() - maximumCards);
        return cards;
    }
    // This order decides what survives the callers' limit: the pending class is looked up in every
    // scan first, so a pending card in the last window goes ahead of a finished one in the first.
    for (const std::string_view cardClass : {Matcher::pendingClass, Matcher::cardClass}) {
        for (const auto& scan : scans) {
            for (const Position position : scan.nodesWithClass(cardClass))
                cards.push_back({&scan, position});
        }
    }
    return cards;
}

} // namespace

CursorDesktopApprovalCapture CursorDesktopApprovalCapture::make(
    Date date, std::string cursorVersion, const std::optional<CursorPendingDesktopCommand>& command,
    const std::optional<std::string>& selectedConversation, std::span<const CursorAXNode> windows,
    bool complete, std::int64_t nodeCount, double elapsed, const CursorDesktopApprovalMatch& match,
    IdSource& ids) {
    CursorDesktopApprovalCapture capture;
    capture.id = ids.next().lowercaseText();
    capture.date = date;
    capture.cursorVersion = std::move(cursorVersion);
    const bool edit = command && command->kind == CursorDesktopRequestKind::edit;
    if (command) {
        capture.requestID = command->requestID;
        capture.kind = command->requestKind();
        // The selection goes through the same two steps as in the matcher's match(), so this flag
        // and the matcher's answer rest on the same reading of it.
        capture.conversationMatchesSelection =
            CursorDesktopTargeting::conversationID(Matcher::unquoted(selectedConversation)) ==
            command->identity.conversationID;
    }
    Outcome answered = outcome(command, match);
    capture.result = std::move(answered.result);
    capture.matched = answered.matched;
    capture.windowCount = static_cast<std::int64_t>(windows.size());
    capture.nodeCount = nodeCount;
    capture.complete = complete;
    capture.elapsedMilliseconds = roundedMilliseconds(elapsed);

    // The cards chosen below point into this vector, so it must not grow, shrink or move before
    // the last reduce() call.
    std::vector<CursorDesktopWindowScan> scans(windows.begin(), windows.end());
    const ClassCensus census = classCensus(scans);
    capture.classifiedNodes = census.classifiedNodes;
    capture.toolCallClasses = census.toolCallClasses;

    Masking masking;
    // For an edit, the command text is a path and its last component becomes the marker, so
    // "/src/a.txt" is masked by "a.txt". With no command the marker stays empty, which puts
    // maskedName() on its short-name rule.
    if (command)
        masking.marker = edit ? text::lastPathComponent(command->command) : command->command;
    masking.normalizedMarker = Matcher::normalized(masking.marker);
    masking.edit = edit;
    const std::vector<Place> cards = cardsToReduce(scans, edit);
    for (std::size_t index = 0; index < std::min(cards.size(), maximumCards); ++index) {
        capture.cards.push_back(reduce(*cards[index].scan, cards[index].position, 0, masking));
    }
    return capture;
}

std::string CursorDesktopApprovalCapture::resultOf(const std::optional<CursorPendingDesktopCommand>& command,
                                                   const CursorDesktopApprovalMatch& match) {
    return outcome(command, match).result;
}

// Agrees with make() only if `edit` is what make() derives from the command: true for a request of
// the edit kind, false for another kind or no request.
std::size_t CursorDesktopApprovalCapture::cardCount(std::span<const CursorDesktopWindowScan> scans,
                                                    bool edit) {
    return std::min(cardsToReduce(scans, edit).size(), maximumCards);
}

} // namespace corvane
