/*
 * Builds bulky JSON texts by plain appending; elements are not checked for validity.
 */
#include "tests/support/LargeJson.hpp"

namespace corvane::testing {

std::string jsonListOf(const std::string& element, std::size_t bytes) {
    std::string list = "[" + element;
    // Element 0 with 4 bytes grows from [0 to [0,0 and ends as [0,0], one byte over.
    while (list.size() < bytes)
        list += "," + element;
    return list + "]";
}

std::string jsonKeysOf(std::size_t count) {
    std::string members;
    for (std::size_t key = 0; key < count; ++key)
        members += (key == 0 ? "\"k" : ",\"k") + std::to_string(key) + "\":0";
    return members;
}

} // namespace corvane::testing
