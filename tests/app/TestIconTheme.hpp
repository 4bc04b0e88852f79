#pragma once

#include "tests/support/TemporaryDirectory.hpp"

class QColor;

namespace corvane::testing {

// An icon theme in a temporary folder, the application's theme while the object lives: none of
// its own icons unless a test adds them, and no other theme to fall back on, so that what a test
// sees does not depend on the icon themes the machine has installed.
class TestIconTheme {
public:
    TestIconTheme();
    ~TestIconTheme();
    TestIconTheme(const TestIconTheme&) = delete;
    TestIconTheme& operator=(const TestIconTheme&) = delete;

    // Adds an icon of one colour under the freedesktop name.
    void add(const char* name, const QColor& color);

private:
    TemporaryDirectory folder_;
};

} // namespace corvane::testing
