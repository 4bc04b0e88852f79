#pragma once

#include "tests/platform/files/FileTestSupport.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

// Helpers shared by the installer tests.
namespace corvane::testing {

using platform::testing::contentOf;
using platform::testing::entriesIn;
using platform::testing::modeOf;
using platform::testing::writeFile;

// The document in the installers' pretty form, so expectations can be written compactly.
std::string pretty(std::string_view document);

// The sentence of the error the call throws, or nothing when it returns normally.
template <typename Call>
std::optional<std::string> errorSentenceOf(Call&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::nullopt;
}

} // namespace corvane::testing
