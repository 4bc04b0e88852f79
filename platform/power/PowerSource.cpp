#include "platform/power/PowerSource.hpp"

#include <fstream>
#include <string>
#include <system_error>

namespace corvane::platform {

namespace {

// The first line of a small attribute file, or "" when it cannot be read.
std::string attribute(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::string line;
    std::getline(stream, line);
    return line;
}

} // namespace

bool PowerSource::isOnACPower() const {
    std::error_code error;
    for (std::filesystem::directory_iterator supplies(root_, error), end; !error && supplies != end;
         supplies.increment(error)) {
        const std::filesystem::path supply = supplies->path();
        if (attribute(supply / "type") == "Mains" && attribute(supply / "online") == "1")
            return true;
    }
    return false;
}

} // namespace corvane::platform
