/*
 * Formats expected JSON through the program's own parser and writer, indented and with sorted
 * keys.
 */
#include "tests/storage/installers/InstallerTestSupport.hpp"

#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"

namespace corvane::testing {

std::string pretty(std::string_view document) {
    return json::write(json::parse(document), {.prettyPrinted = true, .sortedKeys = true});
}

} // namespace corvane::testing
