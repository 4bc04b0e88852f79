#pragma once

#include "tests/platform/files/FileTestSupport.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <string>

// Helpers shared by the tests of the stores: what a call threw, and what a folder holds.
namespace corvane::testing {

using platform::testing::contentOf;
using platform::testing::modeOf;
using platform::testing::otherUser;
using platform::testing::runningAsRoot;
using platform::testing::writeFile;

// What the call threw, as one text: a refusal's sentence with its case ("invalid: ..."), a file
// system failure's code ("file error 256"), a wire error's kind, "decoding error", or "" when it
// returned.
std::string failureOf(const std::function<void()>& call);

// Everything below the folder, links not followed: each entry's kind with its mode, and the
// digest of a file's content or a link's target. Two equal trees mean nothing was written.
std::map<std::string, std::string> treeOf(const std::filesystem::path& folder);

} // namespace corvane::testing
