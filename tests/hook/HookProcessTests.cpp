#include "hook/HookProcess.hpp"
#include "tests/support/LargeJson.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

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
        const CutInput input = readStandardInputCuttingTexts(inputOf(bytes).get());
        if (whole) {
            EXPECT_EQ(input, (CutInput{bytes, std::nullopt}));
        } else {
            // Text outside strings cannot be cut: nothing of it is kept, but all of it is counted.
            EXPECT_EQ(input, (CutInput{std::nullopt, size}));
        }
    }
}

// Input over 1 MiB is read to its end with every text cut, its whole size beside it; input
// whose cut form is still over the limit, whatever fills it, is read to its end and only counted.
TEST(ReadStandardInput, InputOverTheLimitIsReadWithItsTextsCut) {
    const std::string request = R"({"hook_event_name":"PermissionRequest","tool_input":{"content":")";
    const std::string content(1049000, 'c');
    const std::string oversized = request + content + R"("}})";
    const CutInput cut = readStandardInputCuttingTexts(inputOf(oversized).get());
    EXPECT_EQ(cut.wholeBytes, oversized.size());
    EXPECT_EQ(cut.bytes, request + content.substr(0, CutInput::cutTextBytes) + R"("}})");

    for (const std::string& element :
         {std::string(R"("text")"), std::string("12345.678"), std::string("true"), std::string("{}")}) {
        SCOPED_TRACE(element);
        const std::string list = R"({"hook_event_name":"PermissionRequest","tool_input":{"values":)" +
                                 testing::jsonListOf(element, 1300000) + "}}";
        EXPECT_EQ(readStandardInputCuttingTexts(inputOf(list).get()), (CutInput{std::nullopt, list.size()}));
    }
}

} // namespace
} // namespace corvane::hook::hookProcessTests
