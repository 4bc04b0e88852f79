#pragma once

#include <map>
#include <string>

namespace corvane::platform {

// This process's environment as variable names and values. Of a name given twice the first
// value counts, as for getenv; entries without "=" are left out.
std::map<std::string, std::string> processEnvironment();

} // namespace corvane::platform
