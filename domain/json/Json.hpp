#pragma once

// The document model every JSON form in the system is built on. Objects keep the order in which
// members were added, so encoders write keys in declaration order.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace corvane::json {
using Json = nlohmann::ordered_json;

// Adds a member at the end of an object without looking for its key first. The model finds keys
// by comparing them one by one, so adding n members through operator[] takes n² steps; an encoder
// whose keys are distinct by construction (those of a map) adds them here in n. The key must not
// be in the object yet; `object` must be an object.
// An empty object with room for the given number of members, so that adding them moves nothing:
// the model's members have constant keys, so moving them copies their values.
inline Json objectWithRoom(std::size_t members) {
    Json object = Json::object();
    object.get_ref<Json::object_t&>().reserve(members);
    return object;
}

inline void appendNewMember(Json& object, std::string key, Json value) {
    Json::object_t::Container& members = object.get_ref<Json::object_t&>();
    members.emplace_back(std::move(key), std::move(value));
}

} // namespace corvane::json
