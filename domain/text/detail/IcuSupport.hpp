#pragma once

// Internal to domain/text: included only by its .cpp files, so ICU headers stay out of the
// public headers.

#include "domain/core/Error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unicode/stringpiece.h>
#include <unicode/utypes.h>

namespace corvane::text::detail {

// ICU fails only when memory or its data is missing; that is an error of the installation, not
// of the text, so it is thrown.
inline void throwIfFailed(UErrorCode status, const char* operation) {
    if (U_FAILURE(status)) {
        throw Error(std::string("Unicode text processing failed in ") + operation + ": " +
                    u_errorName(status) + ".");
    }
}

// ICU measures texts in int32_t.
inline icu::StringPiece stringPiece(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        throw Error("The text is too long to process.");
    return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

inline bool isAscii(std::string_view text) noexcept {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace corvane::text::detail
