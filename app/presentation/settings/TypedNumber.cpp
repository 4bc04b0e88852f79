#include "app/presentation/settings/TypedNumber.hpp"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <string>
#include <type_traits>

namespace corvane {
namespace {

// The C locale for strtod_l, made once: the process's own locale may write numbers otherwise.
locale_t cNumericLocale() {
    static const std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&freelocale)> locale(
        newlocale(LC_NUMERIC_MASK, "C", locale_t{}), &freelocale);
    return locale.get();
}

} // namespace

std::optional<double> typedNumber(std::string_view text) {
    // strtod_l would skip leading white space itself.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    const std::string terminated(text); // a zero byte inside the text stops the read: refused below
    char* end = nullptr;
    const double number = strtod_l(terminated.c_str(), &end, cNumericLocale());
    if (end != terminated.c_str() + terminated.size())
        return std::nullopt;
    return number;
}

std::optional<double> typedDecimal(std::string_view text) {
    // The hexadecimal form is the only one whose digits follow "0x" or "0X", after the sign.
    const std::string_view digits = text.starts_with('+') || text.starts_with('-') ? text.substr(1) : text;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        return std::nullopt;
    return typedNumber(text);
}

} // namespace corvane
