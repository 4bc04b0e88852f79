#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace corvane {

// Gives a path from outside the one form under which it is stored and compared: text not
// beginning with "/" comes back unchanged; an absolute path is standardised by its text ("." and
// ".." applied, repeated and trailing "/" dropped), then the symbolic links of its existing part
// are resolved, so the answer follows the links as they are at the call. Resolving links reads
// the file system, so the rules that need this form take it from their callers: the programs pass
// the platform's canonicalPath, tests may pass their own.
using PathCanonicaliser = std::function<std::string(std::string_view path)>;

} // namespace corvane
