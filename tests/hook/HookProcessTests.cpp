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

} // namespace
} // namespace corvane::hook::hookProcessTests
