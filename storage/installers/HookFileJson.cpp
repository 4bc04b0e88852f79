/*
 * Shape checks that let the installers test a JSON value before they rely on it.
 */
#include "storage/installers/HookFileJson.hpp"

#include "domain/json/Json.hpp"

#include <algorithm>

namespace corvane {

bool isArrayOfObjects(const json::Json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(),
                                           [](const json::Json& element) { return element.is_object(); });
}

const std::string* stringMember(const json::Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return nullptr;
    // Points into the object, so it is valid only while that member is neither changed nor
    // destroyed.
    return &found->get_ref<const std::string&>();
}

} // namespace corvane
