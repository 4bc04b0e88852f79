#pragma once

#include "domain/core/EnumText.hpp"

namespace corvane {

// What a desktop permission request asks for: a shell command shown on a Run card, or a file
// write outside the workspace shown as an edit prompt.
enum class CursorDesktopRequestKind { shell, edit };
BOOST_DESCRIBE_ENUM(CursorDesktopRequestKind, shell, edit)

} // namespace corvane
