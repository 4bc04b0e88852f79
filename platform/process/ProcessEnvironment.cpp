/*
 * Copies the environ array into a sorted map, so later changes to the environment do not show in
 * it.
 */
#include "platform/process/ProcessEnvironment.hpp"

#include <string_view>
#include <unistd.h>

namespace corvane::platform {

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        // Splits at the first "=": "A=b=c" gives "A" and "b=c". A name already present keeps its
        // value, since emplace does not overwrite.
        variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

} // namespace corvane::platform
