#pragma once

#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/ScopedEnvironment.hpp"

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
inline std::string pretty(std::string_view document) {
    return json::write(json::parse(document), {.prettyPrinted = true, .sortedKeys = true});
}

// The sentence of the error the call throws, or nothing when it returns normally.
template <typename Call>
std::optional<std::string> failureOf(Call&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::nullopt;
}

} // namespace corvane::testing
