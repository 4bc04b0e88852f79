#pragma once

#include <compare>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::text {

// Orders names the way a file browser lists them: letter case ignored, runs of digits compared
// by their numeric value ("Account 2" before "Account 10"), and everything else by the rules of
// one locale (ICU collation). Accents still count. Comparing is safe from any thread.
class NameCollation {
public:
    // The rules of an ICU locale such as "en_US" or "de"; an unknown locale falls back to the
    // root rules.
    explicit NameCollation(const std::string& locale);
    ~NameCollation();
    NameCollation(NameCollation&&) noexcept;
    NameCollation& operator=(NameCollation&&) noexcept;

    // The rules of the user's locale (ICU's default, taken from the environment; the C and POSIX
    // locales get the root rules), made once.
    static const NameCollation& user();

    // Names that only differ in letter case compare equivalent.
    std::weak_ordering compare(std::string_view a, std::string_view b) const;

private:
    struct Rules;
    std::unique_ptr<const Rules> rules_;
};

} // namespace corvane::text
