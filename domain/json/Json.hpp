#pragma once

// The document model every JSON form in the system is built on. Objects keep the order in which
// members were added, so encoders write keys in declaration order.
#include <nlohmann/json.hpp>

namespace corvane::json {
using Json = nlohmann::ordered_json;
} // namespace corvane::json
