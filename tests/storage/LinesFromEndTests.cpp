/*
 * Checks that a file's lines come out from last to first, with lines over a length limit left out.
 * Each text is written to a real file, read to its end through an open descriptor by readAll and
 * compared with a literal list, for several sizes of the pieces read.
 */
#include "storage/LinesFromEnd.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::linesFromEndTests {
namespace {

// The text after the last line feed counts as a line, so "abc\n" gives an empty line first and
// then "abc".
struct Case {
    const char* name;
    std::string text;
    std::size_t maximumLine;
    std::vector<std::string> newestFirst;
};

// The size is given apart from the path so that a test can name fewer bytes than the file holds.
std::vector<std::string> readAll(const std::filesystem::path& path, std::size_t size, std::size_t maximumLine,
                                 std::size_t pieceSize) {
    std::error_code error;
    const platform::FileDescriptor file = platform::FileDescriptor::open(path, O_RDONLY, 0, error);
    EXPECT_FALSE(error) << error.message();
    LinesFromEnd lines(file, static_cast<off_t>(size), path, maximumLine, pieceSize);
    std::vector<std::string> read;
    while (const auto line = lines.next())
        read.emplace_back(*line);
    return read;
}

TEST(LinesFromEnd, HandsOutEveryLineNewestFirstWhateverThePieceSize) {
    const std::string longLine(40, 'x');
    // With a limit of 10, the line of 40 is dropped without leaving an empty one in its place,
    // while a line of exactly 10 is kept.
    const Case cases[] = {
        {"empty file", "", 100, {""}},
        {"one line with its feed", "abc\n", 100, {"", "abc"}},
        {"torn last line first", "a\nbb\ncc", 100, {"cc", "bb", "a"}},
        {"empty lines kept", "\n\na\n", 100, {"", "a", "", ""}},
        {"overlong line in the middle passed over", "a\n" + longLine + "\nb\n", 10, {"", "b", "a"}},
        {"overlong line at the start passed over", longLine + "\nb", 10, {"b"}},
        {"overlong line at the end passed over", "a\n" + longLine, 10, {"a"}},
        {"overlong line after a leading feed", "\n" + longLine + "\nb", 10, {"b", ""}},
        {"line exactly at the limit kept", "a\n" + std::string(10, 'y'), 10, {std::string(10, 'y'), "a"}},
    };
    for (const Case& each : cases) {
        testing::TemporaryDirectory folder;
        const auto path = folder / "lines";
        platform::testing::writeFile(path, each.text);
        // Tiny pieces split lines and put line feeds at piece borders; the largest takes any of
        // these files in one go. "a\nbb\ncc" is 7 bytes, exactly one piece of 7.
        for (const std::size_t pieceSize : {1u, 3u, 7u, 64u * 1024u})
            EXPECT_EQ(readAll(path, each.text.size(), each.maximumLine, pieceSize), each.newestFirst)
                << each.name << ", pieces of " << pieceSize;
    }
}

TEST(LinesFromEnd, ReadsOnlyTheSizeItWasGiven) {
    testing::TemporaryDirectory folder;
    const auto path = folder / "lines";
    platform::testing::writeFile(path, "a\nb\nlater, half written");
    // The first 4 bytes are "a\nb\n". What follows, such as a line still being appended, must not
    // show up.
    EXPECT_EQ(readAll(path, 4, 100, 2), (std::vector<std::string>{"", "b", "a"}));
}

} // namespace
} // namespace corvane::linesFromEndTests
