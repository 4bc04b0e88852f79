// Reading an app bundle's version from its Info.plist, in XML and binary form.
#include "storage/AppBundleInfo.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

namespace corvane::appBundleInfoTests {
namespace {

namespace fs = std::filesystem;

// The property list's bytes in libplist's binary form.
std::string binaryPropertyList(const std::string& xml) {
    // Parses the XML into a libplist tree and serialises that again. The tree and the byte buffer
    // are separate allocations, and each is released here.
    plist_t root = nullptr;
    ::plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    ::plist_to_bin(root, &bytes, &length);
    // Copied with its length because the binary form may contain zero bytes, and before the buffer
    // is freed.
    std::string binary(bytes, length);
    std::free(bytes);
    ::plist_free(root);
    return binary;
}

// The argument is the whole root element, not just its keys, so a test can also build a list whose
// root is an array.
std::string xmlPropertyList(const std::string& members) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
)" + members +
           "\n</plist>\n";
}

// The build number is an integer on purpose: the test below checks that it is not handed out as
// text.
const std::string codexInfo = xmlPropertyList(R"(<dict>
  <key>CFBundleIdentifier</key><string>com.openai.codex</string>
  <key>CFBundleShortVersionString</key><string>26.1103.60933</string>
  <key>CFBundleVersion</key><integer>60933</integer>
</dict>)");

TEST(AppBundleInfo, ReadsTheShortVersionOfXMLAndBinaryPropertyLists) {
    const testing::TemporaryDirectory folder;
    // Without info the bundle has a Contents folder but no Info.plist, while an empty text still
    // creates an empty file. These are two different cases.
    const auto bundle = [&](const std::string& name, const std::optional<std::string>& info) {
        const fs::path path = folder / name;
        fs::create_directories(path / "Contents");
        if (info)
            std::ofstream(path / "Contents/Info.plist", std::ios::binary) << *info;
        return path;
    };
    const struct {
        const char* name;
        std::optional<std::string> info;
        // What shortVersion must give. A version stored as a number is not converted to text, and
        // unreadable or absent lists give no value, not an error.
        std::optional<std::string> version;
    } cases[] = {
        {"XML", codexInfo, "26.1103.60933"},
        {"binary", binaryPropertyList(codexInfo), "26.1103.60933"},
        {"a number as version",
         xmlPropertyList("<dict><key>CFBundleShortVersionString</key><real>26.1</real></dict>"),
         std::nullopt},
        {"no version", xmlPropertyList("<dict><key>CFBundleName</key><string>Codex</string></dict>"),
         std::nullopt},
        {"not a dictionary", xmlPropertyList("<array><string>26.1103.60933</string></array>"), std::nullopt},
        {"not a property list", std::string("CFBundleShortVersionString = 26.1103.60933"), std::nullopt},
        {"an empty file", std::string(), std::nullopt},
        {"a bare folder", std::nullopt, std::nullopt},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(AppBundleInfo::shortVersion(bundle(example.name, example.info)), example.version);
    }

    // Uses the bundle that the "binary" case left in the folder, so it must come after the loop.
    const auto info = AppBundleInfo::info(folder / "binary");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->text("CFBundleIdentifier"), "com.openai.codex");
    EXPECT_EQ(info->text("CFBundleVersion"), std::nullopt) << "a number is no text";
    EXPECT_FALSE(AppBundleInfo::info(folder / "missing"));
}

// Opening a FIFO for reading normally blocks until something opens it for writing, which nothing
// does here. If the reader waited, this test would hang instead of failing.
TEST(AppBundleInfo, AFIFOInPlaceOfTheInfoPlistIsNotWaitedFor) {
    const testing::TemporaryDirectory folder;
    fs::create_directories(folder / "Codex.app/Contents");
    ASSERT_EQ(::mkfifo((folder / "Codex.app/Contents/Info.plist").c_str(), 0600), 0);
    EXPECT_EQ(AppBundleInfo::shortVersion(folder / "Codex.app"), std::nullopt);
}

} // namespace
} // namespace corvane::appBundleInfoTests
