/*
 * Pins the spellings, JSON forms, equality and hashing of the values that describe an approval
 * prompt and its recorded outcome. Enum texts and the list of auto-approvable families come first,
 * then surfaces, a whole prompt and a whole activity entry. The larger values are checked by
 * encoding to an exact string and decoding back to an equal value, so a change in key names or key
 * order shows up here. The helpers prompt() and entry() build the same value on each call, which
 * gives the comparisons an independent second copy.
 */
#include "domain/approval/ActivityEntry.hpp"
#include "domain/approval/AgentPrompt.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "domain/json/Codec.hpp"
#include "platform/RandomIdSource.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

namespace corvane::promptVocabularyTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;

TEST(PromptVocabulary, RawTextsAreExactAndCaseSensitive) {
    // The lookup returns an optional, and comparing it with a plain enumerator also fails when it
    // is empty, so no separate check for a value is needed.
    EXPECT_EQ(enumFromText<Agent>("claudeCode"), Agent::claudeCode);
    EXPECT_FALSE(enumFromText<Agent>("ClaudeCode"));
    EXPECT_FALSE(enumFromText<Agent>("Claude"));
    EXPECT_EQ(enumFromText<PromptFamily>("planExit"), PromptFamily::planExit);
    EXPECT_FALSE(enumFromText<Channel>("Hook"));
    // The display name is a separate text from the raw one: "Claude Code" is shown, while
    // "claudeCode" is what gets parsed.
    EXPECT_EQ(displayName(Agent::claudeCode), "Claude Code");
}

TEST(PromptVocabulary, OnlyTheFirstFiveFamiliesAreAutoApprovable) {
    std::vector<PromptFamily> approvable;
    // Walks the described enumerators at compile time, so a family added to the enum is tested
    // without touching this loop. The vector comparison below is sensitive to order, which ties
    // the expected list to the order of the enumerators as well as to their membership.
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<PromptFamily>>([&](auto family) {
        if (isAutoApprovable(family.value))
            approvable.push_back(family.value);
    });
    EXPECT_EQ(approvable, (std::vector{PromptFamily::command, PromptFamily::edit, PromptFamily::write,
                                       PromptFamily::fetch, PromptFamily::tool}));
}

TEST(PromptVocabulary, IdentifiersAreBareStrings) {
    EXPECT_EQ(encodeText(SourceID::iTermScreens), "\"iterm.screens\"");
    // An empty string is still a valid identifier; what decoding refuses is a JSON value that is
    // not a string, such as the object below.
    EXPECT_EQ(decodeText<PromptID>("\"\""), PromptID{""});
    EXPECT_THROW(decodeText<SourceID>("{}"), DecodingError);
}

TEST(Surface, TerminalSurfacesDifferByTheirTty) {
    const Surface noTty = surface::Terminal{"Terminal", std::nullopt};
    const Surface withTty = surface::Terminal{"Terminal", "ttys001"};
    EXPECT_NE(noTty, withTty);
    EXPECT_EQ(noTty, Surface(surface::Terminal{"Terminal", std::nullopt}));
    // Both carry the same text "t", so the kind of surface has to take part in equality.
    EXPECT_NE(Surface(surface::CodexDesktop{"t"}), Surface(surface::CursorDesktop{"t"}));
    // Three surfaces go in and two remain, because the third equals the first. That works only
    // while SurfaceHash gives equal surfaces equal hashes.
    const std::unordered_set<Surface, SurfaceHash> surfaces{noTty, withTty,
                                                            surface::Terminal{"Terminal", std::nullopt}};
    EXPECT_EQ(surfaces.size(), 2u);
}

TEST(Surface, JsonForm) {
    // A missing tty is left out when writing, yet an explicit null is accepted when reading.
    EXPECT_EQ(encodeText(Surface(surface::Terminal{"Terminal", std::nullopt})),
              R"({"terminal":{"program":"Terminal"}})");
    EXPECT_EQ(decodeText<Surface>(R"({"terminal":{"program":"Terminal","tty":null}})"),
              Surface(surface::Terminal{"Terminal", std::nullopt}));
    EXPECT_EQ(encodeText(Surface(surface::ITermSession{"w0t0p0:ABC"})),
              R"({"iTermSession":{"id":"w0t0p0:ABC"}})");
    // The object must name exactly one kind and carry its fields: no key, two keys and a missing
    // field are each refused.
    for (const char* bad :
         {"{}", R"({"iTermSession":{"id":"a"},"terminal":{"program":"b"}})", R"({"cursorDesktop":{}})"}) {
        EXPECT_THROW(decodeText<Surface>(bad), DecodingError) << bad;
    }
}

AgentPrompt prompt() {
    return AgentPrompt{PromptID{"hook|1"},
                       SourceID::hooks,
                       Agent::claudeCode,
                       Channel::hook,
                       surface::Terminal{"Terminal", "ttys003"},
                       "Terminal · proj",
                       "Bash: ls",
                       PromptFamily::command,
                       false};
}

TEST(AgentPrompt, JsonRoundTripAndEquality) {
    const std::string text = encodeText(prompt());
    EXPECT_EQ(text,
              R"({"id":"hook|1","source":"hooks","agent":"claudeCode","channel":"hook",)"
              R"("surface":{"terminal":{"program":"Terminal","tty":"ttys003"}},"label":"Terminal · proj",)"
              R"("summary":"Bash: ls","family":"command","observeOnly":false})");
    EXPECT_EQ(decodeText<AgentPrompt>(text), prompt());
    AgentPrompt observed = prompt();
    observed.observeOnly = true;
    EXPECT_NE(observed, prompt());
    // Removes one key from an otherwise valid document: a missing observeOnly is an error and does
    // not default to false.
    auto document = json::parse(text);
    document.erase("observeOnly");
    EXPECT_THROW(json::decode<AgentPrompt>(document), DecodingError);
}

// The id and date are fixed so that the encoded text can be compared as a whole. The outcome is
// taken by value and moved in, since it is the one part that callers vary.
ActivityEntry entry(ActivityEntry::Outcome outcome) {
    return ActivityEntry{*Uuid::parse("00000000-0000-4000-8000-000000000001"),
                         Date{756000000},
                         Agent::cursor,
                         Channel::accessibility,
                         "Cursor",
                         "Run: ls",
                         PromptFamily::command,
                         std::move(outcome),
                         0};
}

TEST(ActivityEntry, OutcomesInTheirJsonFormAndLabels) {
    struct Case {
        ActivityEntry::Outcome outcome;
        const char* json;
        const char* label;
    };
    // Each row is checked three ways: encoded, decoded back and labelled. An empty reason keeps
    // its "_0" key in the JSON and its dash in the label.
    const Case cases[] = {
        {outcome::Approved{}, R"({"approved":{}})", "Approved"},
        {outcome::ApprovedByYou{}, R"({"approvedByYou":{}})", "Approved by you"},
        {outcome::WouldApprove{}, R"({"wouldApprove":{}})", "Would approve"},
        {outcome::Cancelled{}, R"({"cancelled":{}})", "Cancelled"},
        {outcome::AnsweredElsewhere{}, R"({"answeredElsewhere":{}})", "Answered elsewhere"},
        {outcome::LeftForYou{""}, R"({"leftForYou":{"_0":""}})", "Left for you — "},
        {outcome::Failed{"Session muted"}, R"({"failed":{"_0":"Session muted"}})", "Failed — Session muted"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeText(c.outcome), c.json);
        EXPECT_EQ(decodeText<ActivityEntry::Outcome>(c.json), c.outcome) << c.json;
        EXPECT_EQ(outcomeLabel(c.outcome), c.label);
    }
    EXPECT_THROW(decodeText<ActivityEntry::Outcome>(R"({"approved":{},"cancelled":{}})"), DecodingError);
}

TEST(ActivityEntry, RoundTripsInBothDateForms) {
    const ActivityEntry original = entry(outcome::LeftForYou{"Paused"});
    EXPECT_EQ(encodeText(original),
              R"({"id":"00000000-0000-4000-8000-000000000001","date":756000000,"agent":"cursor",)"
              R"("channel":"accessibility","label":"Cursor","summary":"Run: ls","family":"command",)"
              R"("outcome":{"leftForYou":{"_0":"Paused"}},"waited":0})");
    const json::CodingOptions iso{json::DateForm::iso8601};
    const std::string line = encodeText(original, {}, iso);
    // Date counts seconds from the start of 2001 in UTC: 756000000 / 86400 is 8750 whole days,
    // which lands on midnight of 16 December 2024.
    EXPECT_NE(line.find(R"("date":"2024-12-16T00:00:00Z")"), std::string::npos) << line;
    EXPECT_EQ(decodeText<ActivityEntry>(line, iso), original);

    ActivityEntry other = original;
    other.id = platform::randomUuid();
    EXPECT_NE(other, original);

    // What the summary leaves out is written after the nine keys, only where there is some; a
    // line of the form above reads without it.
    ActivityEntry multiLine = original;
    // linesAfterCut is not set here, and the expected ending shows that an unset count is not
    // written at all.
    multiLine.wholeCommand = WholeCommand{.text = "ls\nrm x", .moreLines = 1};
    const std::string withWhole = encodeText(multiLine, {}, iso);
    EXPECT_TRUE(withWhole.ends_with(R"("waited":0,"wholeCommand":{"text":"ls\nrm x","moreLines":1}})"))
        << withWhole;
    EXPECT_EQ(decodeText<ActivityEntry>(withWhole, iso), multiLine);
    // Zero is a value of its own, distinct from unset, so the key now appears. Only the end of the
    // text is compared, so the default date form used here does not matter.
    multiLine.wholeCommand->linesAfterCut = 0;
    EXPECT_TRUE(encodeText(multiLine).ends_with(R"("moreLines":1,"linesAfterCut":0}})"));
    EXPECT_NE(multiLine, original);
    EXPECT_FALSE(decodeText<ActivityEntry>(line, iso).wholeCommand);
    // Hashes two entries built separately, because equal entries must hash alike to work as keys
    // in unordered containers.
    EXPECT_EQ(std::hash<ActivityEntry>{}(original),
              std::hash<ActivityEntry>{}(entry(outcome::LeftForYou{"Paused"})));
}

} // namespace
} // namespace corvane::promptVocabularyTests
