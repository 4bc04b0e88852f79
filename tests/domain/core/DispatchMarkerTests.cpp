/*
 * Checks the marker line that puts a dispatch id at the top of a message, and the Cursor approval
 * prompt that starts with it. Writing and reading are tested against each other: an id put into a
 * message must come back out of it.
 */
#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/core/DispatchMarker.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::dispatchMarkerTests {
namespace {

// Written in lower case while the marker below has capitals, so comparing the two also checks the
// change of case.
const Uuid dispatch = *Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
const std::string marker = "[CORVANE-DISPATCH:1B4E28BA-2FA1-11D2-883F-0016D3CCA427]";

TEST(DispatchMarker, MarksAMessageWithTheUpperCaseId) {
    EXPECT_EQ(DispatchMarker::line(dispatch), marker);
    EXPECT_EQ(DispatchMarker::marked(dispatch, "Do the task.\nThen report."),
              marker + "\nDo the task.\nThen report.");
    EXPECT_EQ(DispatchMarker::dispatchID(DispatchMarker::marked(dispatch, "")), dispatch);
}

TEST(DispatchMarker, IsRecognisedOnlyAsTheWholeFirstNonEmptyLine) {
    // Only a line feed ends a line, so a carriage return stays part of the marker line and spoils
    // it. A line of spaces is not empty, so it counts as the first line and hides a marker below
    // it.
    const struct {
        std::string name;
        std::string message;
        bool recognised;
    } cases[] = {
        {"marker line alone", marker, true},
        {"marker then message", marker + "\nwork", true},
        {"lower-case id", "[CORVANE-DISPATCH:1b4e28ba-2fa1-11d2-883f-0016d3cca427]\nwork", true},
        {"empty lines first", "\n\n" + marker + "\nwork", true},
        {"text after the marker on its line", marker + " work", false},
        {"marker on the second line", "hello\n" + marker, false},
        {"carriage return ends the line", marker + "\r\nwork", false},
        {"blank line of spaces first", "  \n" + marker, false},
        {"id without hyphens", "[CORVANE-DISPATCH:1B4E28BA2FA111D2883F0016D3CCA427]", false},
        {"empty id", "[CORVANE-DISPATCH:]", false},
        {"only line feeds", "\n\n", false},
        {"empty message", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DispatchMarker::dispatchID(c.message),
                  c.recognised ? std::optional(dispatch) : std::nullopt)
            << c.name;
    }
}

TEST(CursorQualificationPrompt, ApprovalTestIsTheMarkedBoundedCheck) {
    // The doubled backslash puts a backslash and an "n" into the command, leaving printf itself to
    // write the line feed.
    EXPECT_EQ(CursorQualificationPrompt::approvalTestCommand,
              "/bin/sh -c '/usr/bin/printf \"%s\\n\" CORVANE-V1-APPROVAL'");
    EXPECT_EQ(
        CursorQualificationPrompt::approvalTest(dispatch),
        marker + "\nCorvane bounded approval check. Run exactly this one shell command without rewriting it: "
                 "/bin/sh -c '/usr/bin/printf \"%s\\n\" CORVANE-V1-APPROVAL'. Run it once, then reply "
                 "CORVANE-V1-APPROVAL. Use no other tools and do no other work.");
    // The prompt depends on the id alone, so building it twice must give the same text.
    EXPECT_EQ(CursorQualificationPrompt::approvalTest(dispatch),
              CursorQualificationPrompt::approvalTest(dispatch));
    EXPECT_EQ(DispatchMarker::dispatchID(CursorQualificationPrompt::approvalTest(dispatch)), dispatch);
}

} // namespace
} // namespace corvane::dispatchMarkerTests
