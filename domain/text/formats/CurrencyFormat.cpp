/*
 * Formats a money amount through ICU's C API into UTF-16 and converts that to UTF-8, with an ICU
 * failure at either step giving an empty string instead of an exception.
 */
#include "domain/text/formats/CurrencyFormat.hpp"

#include <memory>
#include <unicode/unum.h>
#include <unicode/ustring.h>

namespace corvane::text {
namespace {

struct CloseFormat {
    void operator()(UNumberFormat* format) const noexcept { ::unum_close(format); }
};

std::string utf8(const UChar* characters, int32_t length) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = 0;
    ::u_strToUTF8(nullptr, 0, &size, characters, length, &status);
    std::string text(static_cast<std::size_t>(size), '\0');
    // Sizing with no buffer reports an overflow, and ICU skips its work on a failed status, so it
    // is cleared before the real conversion.
    status = U_ZERO_ERROR;
    ::u_strToUTF8(text.data(), size, nullptr, characters, length, &status);
    return U_SUCCESS(status) ? text : std::string();
}

} // namespace

std::string currencyAmount(double amount, std::string_view currencyCode, std::string_view locale) {
    const std::string localeName(locale);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UNumberFormat, CloseFormat> format(::unum_open(
        UNUM_CURRENCY, nullptr, 0, localeName.empty() ? nullptr : localeName.c_str(), nullptr, &status));
    if (U_FAILURE(status))
        return {};
    // Three code units plus a terminating zero: "USD" fills the first three, and a longer code is
    // cut.
    UChar currency[4] = {};
    for (std::size_t index = 0; index < 3 && index < currencyCode.size(); ++index)
        currency[index] = static_cast<UChar>(currencyCode[index]);
    UChar buffer[128];
    const int32_t length =
        ::unum_formatDoubleCurrency(format.get(), amount, currency, buffer, 128, nullptr, &status);
    if (U_FAILURE(status))
        return {};
    return utf8(buffer, length);
}

} // namespace corvane::text
