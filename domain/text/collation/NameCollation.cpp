#include "domain/text/collation/NameCollation.hpp"

#include "domain/text/detail/IcuSupport.hpp"

#include <string_view>
#include <unicode/coll.h>
#include <unicode/locid.h>

namespace corvane::text {

struct NameCollation::Rules {
    std::unique_ptr<icu::Collator> collator;
};

namespace {

std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    detail::throwIfFailed(status, "the name collator");
    // Secondary strength tells accents apart but not letter case.
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    detail::throwIfFailed(status, "numeric name collation");
    return collator;
}

} // namespace

NameCollation::NameCollation(const std::string& locale)
    : rules_(
          std::make_unique<const Rules>(Rules{makeCollator(icu::Locale::createCanonical(locale.c_str()))})) {}

NameCollation::~NameCollation() = default;
NameCollation::NameCollation(NameCollation&&) noexcept = default;
NameCollation& NameCollation::operator=(NameCollation&&) noexcept = default;

const NameCollation& NameCollation::user() {
    // ICU reads the C and POSIX locales as "en_US_POSIX", whose rules put every lower-case letter
    // after every upper-case one ("chat 2" after "Codex"); names then sort by the root rules.
    static const NameCollation collation(std::string_view(icu::Locale::getDefault().getName()) ==
                                                 "en_US_POSIX"
                                             ? ""
                                             : icu::Locale::getDefault().getName());
    return collation;
}

std::weak_ordering NameCollation::compare(std::string_view a, std::string_view b) const {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        rules_->collator->compareUTF8(detail::stringPiece(a), detail::stringPiece(b), status);
    detail::throwIfFailed(status, "name collation");
    if (result == UCOL_LESS)
        return std::weak_ordering::less;
    if (result == UCOL_GREATER)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

} // namespace corvane::text
