#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A 128-bit universally unique identifier. Its text is the 36-character 8-4-4-4-12 form,
// written in upper case and read in either case.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default;
    explicit constexpr Uuid(const Bytes& bytes)
        : bytes_(bytes) {}

    // Strict 8-4-4-4-12 hexadecimal text in either case; anything else gives no identifier.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;          // upper case
    std::string lowercaseText() const; // lower case, where a key embeds the identifier so
    const Bytes& bytes() const { return bytes_; }

    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

} // namespace corvane

template <>
struct std::hash<corvane::Uuid> {
    std::size_t operator()(const corvane::Uuid& uuid) const noexcept;
};
