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

} // namespace corvane
