#include "tests/support/LargeJson.hpp"

namespace corvane::testing {

std::string jsonListOf(const std::string& element, std::size_t bytes) {
    std::string list = "[" + element;
    while (list.size() < bytes)
        list += "," + element;
    return list + "]";
}

} // namespace corvane::testing
