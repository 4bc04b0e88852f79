#include "hook/HookProcess.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace corvane::hook::hookProcessTests {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A temporary file holding the bytes, positioned at its start; removed when closed.
File inputOf(const std::string& bytes) {
    File file(std::tmpfile(), std::fclose);
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    std::rewind(file.get());
    return file;
}

TEST(ReadStandardInput, GivesEverythingUpTo1MiBAndNothingBeyond) {
    const struct {
        std::size_t size;
        bool read;
    } cases[] = {{0, true},       {1, true},        {65536, true},   {65537, true},
                 {1048576, true}, {1048577, false}, {3000000, false}};
    for (const auto& [size, read] : cases) {
        SCOPED_TRACE(size);
        std::string bytes(size, 'x');
        for (std::size_t i = 0; i < size; i += 997)
            bytes[i] = static_cast<char>('a' + i % 26);
        const auto input = readStandardInput(inputOf(bytes).get());
        if (read) {
            EXPECT_EQ(input, bytes);
        } else {
            EXPECT_EQ(input, std::nullopt);
        }
    }
}

// Input over 1 MiB is read to its end with every text cut, its whole size beside it; input
// within the limit is read whole, and input whose cut form is still over the limit gives nothing.
TEST(ReadStandardInput, InputOverTheLimitIsReadWithItsTextsCut) {
    const std::string request = R"({"hook_event_name":"PermissionRequest","tool_input":{"content":")";
    const std::string content(1049000, 'c');
    const std::string oversized = request + content + R"("}})";
    const auto cut = readStandardInputCuttingTexts(inputOf(oversized).get());
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->wholeBytes, oversized.size());
    EXPECT_EQ(cut->bytes, request + content.substr(0, CutInput::cutTextBytes) + R"("}})");

    const std::string within(1048576, 'x');
    EXPECT_EQ(readStandardInputCuttingTexts(inputOf(within).get()), (CutInput{within, std::nullopt}));

    std::string manyShortTexts = "[";
    while (manyShortTexts.size() <= 1100000)
        manyShortTexts += R"("text",)";
    manyShortTexts += R"("end"])";
    EXPECT_EQ(readStandardInputCuttingTexts(inputOf(manyShortTexts).get()), std::nullopt);
}

} // namespace
} // namespace corvane::hook::hookProcessTests
