// The session index kept between reads: what it reads again, from where, and what it leaves for
// the next read, observed through files whose contents change in ways a read would show.
#include "storage/codex/CodexSessionIndex.hpp"
#include "tests/storage/codex/CodexHome.hpp"

#include <gtest/gtest.h>

namespace corvane::codexSessionIndexTests {
namespace {

namespace fs = std::filesystem;
using testing::CodexHome;
using Names = CodexSessionIndex::ThreadNames;

const Date stamped = Date::fromUnixSeconds(1757080800.25);
constexpr int fillerLines = 120;

std::string line(std::string_view id, std::string_view name) {
    return R"({"id":")" + std::string(id) + R"(","thread_name":")" + std::string(name) + "\"}\n";
}

// Lines of other threads, more than the bytes that a read compares to recognise its file.
std::string filler() {
    std::string lines;
    for (int n = 0; n < fillerLines; ++n)
        lines += line("filler-" + std::to_string(n), "Filler");
    return lines;
}

Names withFiller(Names names) {
    for (int n = 0; n < fillerLines; ++n)
        names.emplace("filler-" + std::to_string(n), "Filler");
    return names;
}

class CodexSessionIndexTest : public ::testing::Test {
protected:
    // Writes the index in place (its inode kept) with the given modification time.
    void write(std::string_view content, Date modified = stamped) const {
        home.writeIndex(content);
        CodexHome::setModified(file(), modified);
    }
    void append(std::string_view content, Date modified) const {
        CodexHome::append(file(), content);
        CodexHome::setModified(file(), modified);
    }
    fs::path file() const { return home.root() / "session_index.jsonl"; }

    CodexHome home;
    CodexSessionIndex index = CodexSessionIndex::of(home.root());
};

TEST_F(CodexSessionIndexTest, AnIndexOfUnchangedSizeAndTimeIsNotReadAgain) {
    write(line("a", "Draft") + line("b", "Beta"));
    EXPECT_EQ(index.names(), (Names{{"a", "Draft"}, {"b", "Beta"}}));

    // Other bytes of the same size under the same time: a read would show them.
    write(line("a", "Drift") + line("b", "Beta"));
    EXPECT_EQ(index.names(), (Names{{"a", "Draft"}, {"b", "Beta"}}));

    write(line("a", "Drift") + line("b", "Beta"), stamped.advanced(1));
    EXPECT_EQ(index.names(), (Names{{"a", "Drift"}, {"b", "Beta"}}));
}

TEST_F(CodexSessionIndexTest, AGrownIndexIsReadFromWhereTheLastReadStopped) {
    write(line("a", "Draft") + filler());
    ASSERT_EQ(index.names(), withFiller({{"a", "Draft"}}));

    // The first line changes too, but it lies before the point where the last read stopped.
    write(line("a", "Drift") + filler() + line("b", "Beta") + line("a", "Final"), stamped.advanced(1));
    EXPECT_EQ(index.names(), withFiller({{"a", "Final"}, {"b", "Beta"}}));
    write(line("a", "Drift") + filler() + line("b", "Beta") + line("a", "Final") + line("c", "Gamma"),
          stamped.advanced(2));
    EXPECT_EQ(index.names(), withFiller({{"a", "Final"}, {"b", "Beta"}, {"c", "Gamma"}}));
}

TEST_F(CodexSessionIndexTest, AnIndexThatDidNotOnlyGrowIsReadAnew) {
    // Each change keeps the old first line's place but changes it: only a read from the start
    // shows "Drift".
    struct Case {
        const char* name;
        std::function<void()> change;
        Names expected;
    };
    const Case cases[] = {
        {"shrunk", [&] { write(line("a", "Drift") + line("c", "Gamma"), stamped.advanced(1)); },
         Names{{"a", "Drift"}, {"c", "Gamma"}}},
        {"replaced by a larger file that ends as the old one did",
         [&] {
             const fs::path next = file().parent_path() / "index.next";
             CodexHome::writeFile(next,
                                  line("a", "Drift") + filler() + line("b", "Beta") + line("d", "Delta"));
             fs::rename(next, file());
         },
         withFiller({{"a", "Drift"}, {"b", "Beta"}, {"d", "Delta"}})},
        {"rewritten larger in place, its last lines changed",
         [&] {
             write(line("a", "Drift") + filler() + line("b", "Bet2") + line("c", "Gamma"),
                   stamped.advanced(1));
         },
         withFiller({{"a", "Drift"}, {"b", "Bet2"}, {"c", "Gamma"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(line("a", "Draft") + filler() + line("b", "Beta"));
        CodexSessionIndex fresh = CodexSessionIndex::of(home.root());
        ASSERT_EQ(fresh.names(), withFiller({{"a", "Draft"}, {"b", "Beta"}}));
        c.change();
        EXPECT_EQ(fresh.names(), c.expected);
    }
}

TEST_F(CodexSessionIndexTest, ALastLineWithoutItsLineFeedWaitsForTheNextRead) {
    write(line("a", "Draft") + R"({"id":"b","thread_na)");
    EXPECT_EQ(index.names(), (Names{{"a", "Draft"}}));
    append("me\":\"Beta\"}\n", stamped.advanced(1));
    EXPECT_EQ(index.names(), (Names{{"a", "Draft"}, {"b", "Beta"}}));

    // A whole record still being written counts, and is taken back when the line turns out
    // otherwise.
    append(R"({"id":"a","thread_name":"Final"})", stamped.advanced(2));
    EXPECT_EQ(index.names(), (Names{{"a", "Final"}, {"b", "Beta"}}));
    write(line("a", "Draft") + line("b", "Beta") + line("c", "Gamma") + line("d", "Delta"),
          stamped.advanced(3));
    EXPECT_EQ(index.names(), (Names{{"a", "Draft"}, {"b", "Beta"}, {"c", "Gamma"}, {"d", "Delta"}}));
}

TEST_F(CodexSessionIndexTest, ALargeIndexIsReadInPiecesAndOverlongLinesAreSkipped) {
    std::string content;
    Names expected;
    for (int n = 0; n < 3000; ++n) {
        const std::string id = "0199a1b2-0000-7000-8000-" + std::to_string(100000000000 + n);
        content += line(id, "Chat " + std::to_string(n));
        expected.emplace(id, "Chat " + std::to_string(n));
        if (n % 1000 == 500) {
            // Longer than any line is read, whole or across the pieces a read takes.
            content += line(id, std::string(CodexSessionIndex::lineLimit + 64 * 1024, 'x'));
        }
    }
    write(content);
    EXPECT_EQ(index.names(), expected);
}

TEST_F(CodexSessionIndexTest, AnIndexThatCannotBeReadIsForgotten) {
    const std::string failure = "Couldn't read " + file().string() + ".";
    EXPECT_EQ(testing::sentenceOf([&] { index.names(); }), failure);
    EXPECT_TRUE(index.readableNames().empty());

    write(line("a", "Draft"));
    EXPECT_EQ(index.names(), (Names{{"a", "Draft"}}));
    fs::remove(file());
    EXPECT_EQ(testing::sentenceOf([&] { index.names(); }), failure);
    EXPECT_TRUE(index.readableNames().empty());

    // Back with the same size and time: read anew all the same.
    write(line("a", "Drift"));
    EXPECT_EQ(index.names(), (Names{{"a", "Drift"}}));
}

} // namespace
} // namespace corvane::codexSessionIndexTests
