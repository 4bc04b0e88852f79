// The built programs name no Mac and no menu bar: every text they can show a user is a constant
// in their read-only data.
#include "domain/core/PlatformWording.hpp"
#include "tests/support/ChildProgram.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platformWordingProgramTests {
namespace {

// The bytes of the program's read-only data sections, where its string constants are (names of
// its own functions and types, in the symbol and debug sections, are not texts it shows). Only
// the headers and those sections are read: a sanitizer build's program is hundreds of megabytes.
std::string readOnlyData(const std::filesystem::path& program) {
    std::ifstream file(program, std::ios::binary);
    const auto read = [&](std::uint64_t offset, std::size_t size) {
        std::string bytes(size, '\0');
        file.seekg(static_cast<std::streamoff>(offset));
        file.read(bytes.data(), static_cast<std::streamsize>(size));
        return bytes;
    };
    Elf64_Ehdr header{};
    std::memcpy(&header, read(0, sizeof header).data(), sizeof header);
    if (!file || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), read(header.e_shoff, sections.size() * sizeof(Elf64_Shdr)).data(),
                sections.size() * sizeof(Elf64_Shdr));
    const Elf64_Shdr& namesSection = sections.at(header.e_shstrndx);
    const std::string names = read(namesSection.sh_offset, namesSection.sh_size);
    std::string data;
    for (const Elf64_Shdr& section : sections) {
        // ".rodata" and the linker's ".rodata.*" parts of it.
        const std::string_view name(names.c_str() + section.sh_name);
        if (name == ".rodata" || name.starts_with(".rodata."))
            data += read(section.sh_offset, section.sh_size) + '\0';
    }
    return data;
}

// The runs of printable bytes (UTF-8 included) of at least four.
std::vector<std::string> textsIn(const std::string& bytes) {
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

// "Mac" as a word: "MacOS", the folder of an app bundle, is not the machine.
bool namesTheMac(std::string_view text) {
    for (std::size_t at = text.find("Mac"); at != std::string_view::npos; at = text.find("Mac", at + 1)) {
        const bool startsWord = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
        const bool endsWord =
            at + 3 == text.size() || !std::isalpha(static_cast<unsigned char>(text[at + 3]));
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

bool namesTheMenuBar(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("menu bar") != std::string::npos || text.find("menubar") != std::string::npos ||
           text.find("menu-bar") != std::string::npos;
}

// Names of the program's own source files and types, which the sanitizers and the type
// information keep among the constants ("../../app/ui/DashboardMenuBar.hpp",
// "N7corvane2ui16DashboardMenuBarE"): never shown to a user.
bool isNameInTheCode(std::string_view text) {
    return text.ends_with(".cpp") || text.ends_with(".hpp") ||
           text.find("7corvane") != std::string_view::npos;
}

TEST(PlatformWording, NoTextOfTheProgramsNamesTheMacOrTheMenuBar) {
    // Texts of Cursor's own window that Corvane looks for: Cursor's words, not Corvane's.
    const std::set<std::string> cursorsTexts{"This Mac", "This Mac environment",
                                             "This Mac, select environment"};
    for (const char* name : {"corvane", "corvane-hook"}) {
        const std::vector<std::string> texts = textsIn(readOnlyData(testing::builtProgram(name)));
        ASSERT_GT(texts.size(), 100u) << name;
        for (const std::string& text : texts) {
            if (cursorsTexts.contains(text) || isNameInTheCode(text))
                continue;
            EXPECT_FALSE(namesTheMac(text)) << name << ": " << text;
            EXPECT_FALSE(namesTheMenuBar(text)) << name << ": " << text;
        }
    }
}

// Every text of the wording table reaches the programs in this system's form only: a Mac sentence
// written out in the code instead of through platformText() shows up here.
TEST(PlatformWording, TheProgramsCarryNoMacFormOfTheWordingTable) {
    for (const char* name : {"corvane", "corvane-hook"}) {
        const std::string data = readOnlyData(testing::builtProgram(name));
        ASSERT_FALSE(data.empty()) << name;
        for (const PlatformWording& wording : platformWordings) {
            if (!builtForTheMac && wording.onMac != wording.onLinux) {
                EXPECT_EQ(data.find(wording.onMac), std::string::npos) << name << ": " << wording.onMac;
            }
        }
    }
}

} // namespace
} // namespace corvane::platformWordingProgramTests
