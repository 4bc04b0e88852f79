// The built programs name no Mac and no menu bar: every text they can show a user is in them.
#include "tests/support/ChildProgram.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace corvane::platformWordingProgramTests {
namespace {

// The runs of printable bytes (UTF-8 included) of at least four, as texts sit in a program file.
std::vector<std::string> textsIn(const std::filesystem::path& program) {
    std::ifstream file(program, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> texts;
    std::string current;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value != 0x7f) {
            current += byte;
            continue;
        }
        if (current.size() >= 4)
            texts.push_back(current);
        current.clear();
    }
    return texts;
}

TEST(PlatformWording, NoTextOfTheProgramsNamesTheMacOrTheMenuBar) {
    // Texts of Cursor's own window that Corvane looks for: Cursor's words, not Corvane's.
    const std::set<std::string> cursorsTexts{"This Mac", "This Mac environment",
                                             "This Mac, select environment"};
    // "Mac" as a word ("MacOS", the folder of an app bundle, is not the machine).
    const std::regex mac(R"((^|[^A-Za-z])Mac([^A-Za-z]|$))");
    const std::regex menuBar("menu[ -]?bar", std::regex::icase);
    for (const char* name : {"corvane", "corvane-hook"}) {
        const std::vector<std::string> texts = textsIn(testing::builtProgram(name));
        ASSERT_GT(texts.size(), 100u) << name;
        for (const std::string& text : texts) {
            if (cursorsTexts.contains(text))
                continue;
            EXPECT_FALSE(std::regex_search(text, mac)) << name << ": " << text;
            EXPECT_FALSE(std::regex_search(text, menuBar)) << name << ": " << text;
        }
    }
}

} // namespace
} // namespace corvane::platformWordingProgramTests
