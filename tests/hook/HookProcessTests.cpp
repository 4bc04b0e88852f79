#include "hook/HookProcess.hpp"
#include "tests/support/LargeJson.hpp"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace corvane::hook::hookProcessTests {
namespace {

using namespace std::chrono_literals;
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A temporary file holding the bytes, positioned at its start; removed when closed.
File inputOf(const std::string& bytes) {
    File file(std::tmpfile(), std::fclose);
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    std::fflush(file.get());
    std::rewind(file.get());
    return file;
}

// The input read whole, with no deadline that a test could reach.
CutInput readWhole(const File& file) {
    return readStandardInputCuttingTexts(std::chrono::steady_clock::now() + 1h, ::fileno(file.get()));
}

TEST(ReadStandardInput, GivesEverythingUpTo1MiBWholeAndCountsWhatIsBeyond) {
    const struct {
        std::size_t size;
        bool whole;
    } cases[] = {{0, true},       {1, true},        {65536, true},   {65537, true},
                 {1048576, true}, {1048577, false}, {3000000, false}};
    for (const auto& [size, whole] : cases) {
        SCOPED_TRACE(size);
        std::string bytes(size, 'x');
        for (std::size_t i = 0; i < size; i += 997)
            bytes[i] = static_cast<char>('a' + i % 26);
        const CutInput input = readWhole(inputOf(bytes));
        EXPECT_TRUE(input.ended);
        if (whole) {
            EXPECT_EQ(input, (CutInput{.bytes = bytes, .wholeBytes = std::nullopt}));
        } else {
            // Text outside strings cannot be cut: only its beginning is kept, but all of it is
            // counted.
            EXPECT_TRUE(input.beginningOnly);
            EXPECT_EQ(input.wholeBytes, size);
            EXPECT_TRUE(bytes.starts_with(input.bytes));
            EXPECT_GT(input.bytes.size(), 1048576u);
        }
    }
}

// Input over 1 MiB is read to its end with every text cut, its whole size beside it; input
// whose cut form is still over the limit, whatever fills it, is read to its end and only counted.
TEST(ReadStandardInput, InputOverTheLimitIsReadWithItsTextsCut) {
    const std::string request = R"({"hook_event_name":"PermissionRequest","tool_input":{"content":")";
    const std::string content(1049000, 'c');
    const std::string oversized = request + content + R"("}})";
    const CutInput cut = readWhole(inputOf(oversized));
    EXPECT_EQ(cut.wholeBytes, oversized.size());
    EXPECT_FALSE(cut.beginningOnly);
    EXPECT_EQ(cut.bytes, request + content.substr(0, CutInput::cutTextBytes) + R"("}})");

    for (const std::string& element :
         {std::string(R"("text")"), std::string("12345.678"), std::string("true"), std::string("{}")}) {
        SCOPED_TRACE(element);
        const std::string list = R"({"hook_event_name":"PermissionRequest","tool_input":{"values":)" +
                                 testing::jsonListOf(element, 1300000) + "}}";
        const CutInput beginning = readWhole(inputOf(list));
        EXPECT_EQ(beginning.wholeBytes, list.size());
        EXPECT_TRUE(beginning.beginningOnly);
        EXPECT_TRUE(beginning.bytes.starts_with(R"({"hook_event_name":"PermissionRequest")"));
    }
}

// Input whose writer keeps it open, having written nothing, half a request or a whole one, is
// read until the deadline and no longer, with what had come.
TEST(ReadStandardInput, InputThatDoesNotEndIsReadUntilTheDeadline) {
    for (const std::string& written : {std::string(), std::string(R"({"hook_event_name":"Perm)"),
                                       std::string(R"({"hook_event_name":"PermissionRequest"})")}) {
        SCOPED_TRACE(written);
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        ASSERT_EQ(::write(pipe[1], written.data(), written.size()), static_cast<ssize_t>(written.size()));
        const auto start = std::chrono::steady_clock::now();
        const CutInput read = readStandardInputCuttingTexts(start + 200ms, pipe[0]);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
        EXPECT_FALSE(read.ended);
        EXPECT_EQ(read.bytes, written);
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
}

TEST(ReadStandardInput, TheDeadlineLeavesTheRecordHalfASecondBeforeTheRunEnds) {
    const struct {
        double request;
        unsigned run;
        double read; // seconds from now
    } cases[] = {{118, 119, 118}, {2.9, 3, 2.5}, {1, 2, 1}, {0.5, 1, 0.5}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.request);
        const auto before = std::chrono::steady_clock::now();
        const auto until = RunTime(each.request, each.run).inputUntil();
        const auto after = std::chrono::steady_clock::now();
        const auto read = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(each.read));
        EXPECT_GE(until, before + read);
        EXPECT_LE(until, after + read);
    }
}

} // namespace
} // namespace corvane::hook::hookProcessTests
