/*
 * Finds and reads session logs on disk: the rollout that belongs to a thread id, the index of
 * thread names, and the first line and tail of a rollout. Most tests fill a CodexHome with files,
 * then either ask its logs() by thread id or hand a path to a static reader. A lookup by id fails
 * with a Failure whose sentence is compared word for word, while the static readers throw
 * FileError for something that is not a readable regular file.
 */
#include "platform/files/FileError.hpp"
#include "storage/codex/CodexSessionLogs.hpp"
#include "tests/storage/codex/CodexHome.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::codexSessionLogsTests {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::CodexHome;
using testing::sentenceOf;
using Area = CodexHome::Area;
using Failure = CodexSessionLogs::Failure;
const std::string thread = testing::fixtureThread;

// Folds both outcomes into one string, so that a table row can expect either a path or a failure's
// sentence. The path is made relative because each case has its own root. Only Failure is caught:
// any other exception escapes and fails the test.
std::string lookupOf(const CodexHome& home, std::string_view id) {
    try {
        return home.logs().rolloutURL(id).lexically_relative(home.root()).string();
    } catch (const Failure& failure) {
        return failure.what();
    }
}

TEST(CodexSessionLogs, ALookupFindsTheLiveRolloutOfExactlyThatThread) {
    struct Case {
        const char* name;
        std::function<void(const CodexHome&)> files;
        std::string expected;
    };
    const std::string live = "sessions/2025/09/05/rollout-2025-09-05T13-00-00-" + thread + ".jsonl";
    // A thread with nothing but an archived rollout gets its own sentence, while one with nothing
    // but a compressed rollout counts as having no log. In the "7" case the file name still ends
    // in the wanted id plus ".jsonl", so comparing name endings alone would wrongly accept it.
    const Case cases[] = {
        {"live beats archived",
         [](const CodexHome& home) {
             // The archived copy is written first and the live one second, so both exist when the
             // lookup runs.
             home.write(thread, "{}\n", Area::archived);
             home.write(thread, "{}\n");
         },
         live},
        {"archived only", [](const CodexHome& home) { home.write(thread, "{}\n", Area::archived); },
         "This chat is archived in Codex. Unarchive it in Codex to resume."},
        {"compressed only", [](const CodexHome& home) { home.write(thread, "", Area::live, ".jsonl.zst"); },
         "Codex has no session log for " + thread + "."},
        {"an id ending in this id", [](const CodexHome& home) { home.write("7" + thread, "{}\n"); },
         "Codex has no session log for " + thread + "."},
        {"no folders at all", [](const CodexHome&) {}, "Codex has no session log for " + thread + "."},
        {"inside a hidden folder",
         [](const CodexHome& home) {
             // This file lies outside the year, month and day folders too, so the search may
             // neither skip names that begin with a dot nor rely on the dated layout.
             CodexHome::writeFile(
                 home.root() / ("sessions/.old/rollout-2025-09-05T13-00-00-" + thread + ".jsonl"), "{}\n");
         },
         "sessions/.old/rollout-2025-09-05T13-00-00-" + thread + ".jsonl"},
    };
    for (const Case& c : cases) {
        // A new home for each case keeps one case's rollouts from answering the next lookup.
        const CodexHome home;
        c.files(home);
        EXPECT_EQ(lookupOf(home, thread), c.expected) << c.name;
    }
}

TEST(CodexSessionLogs, FailuresAreEqualByCaseAndPayload) {
    EXPECT_EQ(Failure::noSession("a"), Failure::noSession("a"));
    EXPECT_NE(Failure::noSession("a"), Failure::noSession("b"));
    // The same payload under another kind must differ, so equality cannot rest on the id alone.
    EXPECT_NE(Failure::noSession("a"), Failure::archivedSession("a"));
    EXPECT_EQ(Failure::unreadable("/x/y").kind(), Failure::Kind::unreadable);
    EXPECT_STREQ(Failure::unreadable("/x/y").what(), "Couldn't read /x/y.");
}

TEST(CodexSessionLogs, TheNameIndexKeepsTheLastNameOfEachThread) {
    const CodexHome home;
    // This runs before an index exists: a missing index is a failure, not an empty set of names.
    EXPECT_EQ(sentenceOf([&] { home.logs().threadNames(); }),
              "Couldn't read " + (home.root() / "session_index.jsonl").string() + ".");
    // Thread a goes from "Draft" to "Release", and the later line wins. The blank line, the text
    // that is not JSON, the array and the numeric name are passed over without ending the read, so
    // b still gets its name from the line after 42.
    home.writeIndex(R"({"id":"c","thread_name":"Release","updated_at":"2025-09-05T13:00:00Z"}
{"id":"a","thread_name":"Draft"}

not json
["a","Other"]
{"id":"b","thread_name":42}
{"id":"b","thread_name":"Release"}
{"id":"a","thread_name":"Release"}
)");
    const CodexSessionLogs logs = home.logs();
    EXPECT_EQ(logs.threadNames(),
              (CodexSessionLogs::ThreadNames{{"a", "Release"}, {"b", "Release"}, {"c", "Release"}}));
    // The ids come back sorted, although c stands first in the file.
    EXPECT_EQ(logs.threadIDs("Release"), (std::vector<std::string>{"a", "b", "c"}));
    // "Draft" was replaced by a later line, so it no longer leads to a, and names are matched with
    // regard to case.
    EXPECT_TRUE(logs.threadIDs("Draft").empty());
    EXPECT_TRUE(logs.threadIDs("release").empty());
}

TEST(CodexSessionLogs, TheFirstLineIsBoundedAtAboutOneMebibyte) {
    // This is 1024 * 1024 - 1, so the longest accepted line and its line feed fill exactly 1 MiB.
    constexpr std::size_t limit = 1'048'575;
    struct Case {
        const char* name;
        std::string content;
        // No value means that no first line was returned; 0 means that there is one and it is
        // empty, as when the file begins with a line feed.
        std::optional<std::size_t> expectedLength;
    };
    const Case cases[] = {
        {"empty file", "", std::nullopt},
        {"leading line feed", "\n{}\n", 0},
        {"last line without line feed", "{\"a\":1}", 7},
        {"line of the limit", std::string(limit, 'x') + "\n{}\n", limit},
        {"one byte longer", std::string(limit + 1, 'x') + "\n{}\n", std::nullopt},
        {"2,000,000 bytes without a line feed", std::string(2'000'000, 'x'), std::nullopt},
    };
    const CodexHome home;
    for (const Case& c : cases) {
        const fs::path file = home.write(thread, c.content);
        const auto line = CodexSessionLogs::firstLine(file);
        EXPECT_EQ(line ? std::optional<std::size_t>(line->size()) : std::nullopt, c.expectedLength) << c.name;
    }
}

// Line n of a generated rollout: 99 bytes before its line feed.
std::string numberedLine(std::size_t n) {
    // The parts add up to 5 + 8 + 8 + 76 + 2 = 99 characters, and the terminating null takes the
    // last byte. The width holds as long as n has at most eight digits.
    char line[100];
    std::snprintf(line, sizeof line, "{\"n\":%08zu,\"pad\":\"%-76s\"}", n, "");
    return line;
}

TEST(CodexSessionLogs, TheTailIsTheLinesOfTheLastFourMebibytes) {
    const CodexHome home;
    constexpr std::size_t tailSize = 4 * 1024 * 1024;
    constexpr std::size_t lineCount = 104'858; // just over 10 MiB
    std::string content;
    content.reserve(lineCount * 100);
    for (std::size_t n = 0; n < lineCount; ++n)
        content += numberedLine(n) + "\n";
    const fs::path file = home.write(thread, content);

    const RolloutLines lines = CodexSessionLogs::tailLines(file);
    const std::size_t start = content.size() - tailSize;
    const std::size_t firstWhole = start / 100 + 1;
    ASSERT_EQ(lines.size(), lineCount - firstWhole + 1);
    // The remainder of the cut line is kept as the first entry, here its last three bytes, so
    // users of the tail must cope with a first line that does not parse.
    EXPECT_EQ(lines[0], numberedLine(start / 100).substr(start % 100)) << "the cut end of a line";
    EXPECT_EQ(lines[1], numberedLine(firstWhole));
    EXPECT_EQ(lines[lines.size() - 1], numberedLine(lineCount - 1));
}

TEST(CodexSessionLogs, ARolloutStillBeingWrittenHasNoTailButItsFirstLine) {
    const CodexHome home;
    const fs::path file = home.write(thread, "{\"a\":1}\n{\"b\":");
    // The tail is refused when the file does not end in a line feed, even though a complete line
    // comes before the unfinished one. The first line is still available because its own line feed
    // is there.
    EXPECT_EQ(sentenceOf([&] { CodexSessionLogs::tailLines(file); }), "Couldn't read " + file.string() + ".");
    EXPECT_EQ(CodexSessionLogs::firstLine(file), "{\"a\":1}");

    const fs::path empty = home.write("empty", "");
    EXPECT_TRUE(CodexSessionLogs::tailLines(empty).empty());
    // Blank lines are dropped from the tail, which leaves just "{}". An empty file gives an empty
    // tail and no failure.
    const fs::path blank = home.write("blank", "\n\n{}\n\n");
    EXPECT_EQ(CodexSessionLogs::tailLines(blank).size(), 1u);
}

TEST(CodexSessionLogs, OnlyRegularFilesAreRead) {
    const CodexHome home;
    // Writing and then removing a file yields a proper rollout path in an existing folder, where
    // the pipe can take its place.
    const fs::path pipe = home.write(thread, "");
    fs::remove(pipe);
    // This has to stop the test on failure: with no pipe, the path would be missing, and a missing
    // file throws the same FileError that is expected below.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A pipe where a rollout belongs is refused at once instead of waiting for a writer.
    EXPECT_THROW(CodexSessionLogs::firstLine(pipe), platform::FileError);
    EXPECT_THROW(CodexSessionLogs::tailLines(pipe), platform::FileError);
    EXPECT_THROW(CodexSessionLogs::firstLine(home.root() / "missing.jsonl"), platform::FileError);
}

} // namespace
} // namespace corvane::codexSessionLogsTests
