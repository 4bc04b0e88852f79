/*
 * Finds the last component with two backward searches, one past trailing slashes and one for the
 * slash before the name.
 */
#include "domain/text/PathComponent.hpp"

namespace corvane::text {

std::string lastPathComponent(std::string_view path) {
    const std::size_t end = path.find_last_not_of('/');
    // Empty or nothing but slashes, so "//" also gives "/".
    if (end == std::string_view::npos)
        return path.empty() ? std::string() : std::string("/");
    const std::string_view trimmed = path.substr(0, end + 1);
    const std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

} // namespace corvane::text
