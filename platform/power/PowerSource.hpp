#pragma once

#include <filesystem>
#include <utility>

namespace corvane::platform {

// Whether the machine runs on mains power, from the kernel's power-supply class: on AC exactly
// when a supply of type "Mains" reports itself online. A machine whose supplies cannot be read
// counts as not on AC power.
class PowerSource {
public:
    // `root` is the power-supply class folder; tests give a folder of their own.
    explicit PowerSource(std::filesystem::path root = "/sys/class/power_supply")
        : root_(std::move(root)) {}
    virtual ~PowerSource() = default;

    virtual bool isOnACPower() const;

private:
    std::filesystem::path root_;
};

} // namespace corvane::platform
